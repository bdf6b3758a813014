#pragma once
// Floating-point helpers of the meter scale and the output fader. Both take positive
// bases; callers pass 10.

namespace manager {

// log(x) / log(base), computed as log2(x) / log2(base).
double LogToBase(double base, double x);
// 1 when exponent is 0, else base raised to exponent as exp(exponent * ln(base)).
double RaiseToPower(double base, double exponent);

}  // namespace manager
