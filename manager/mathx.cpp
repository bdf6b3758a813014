/*
 * Reduces logarithms and powers of positive bases to log2, exp and natural log.
 */
#include "manager/mathx.h"

#include <cmath>

namespace manager {

double LogToBase(double base, double x) { return std::log2(x) / std::log2(base); }

double RaiseToPower(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  return std::exp(exponent * std::log(base));
}

}  // namespace manager
