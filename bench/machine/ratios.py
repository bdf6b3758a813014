#!/usr/bin/env python3
"""Runs bench_machine and prints the medians and each benchmark's ratio to its baseline.

Usage: bench/machine/ratios.py [path/to/bench_machine] [repetitions]

BM_DeviceIoControlRoundTrip against BM_Baseline_SocketPingPong and BM_EventSetToWake
against BM_Baseline_SocketPingPongRelayed; the goal is within 2x for both. Medians of
interleaved repetitions, since the machine is shared.
"""
import json
import subprocess
import sys
import tempfile

PAIRS = [("BM_DeviceIoControlRoundTrip", "BM_Baseline_SocketPingPong"),
         ("BM_EventSetToWake", "BM_Baseline_SocketPingPongRelayed")]


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/default/bench/machine/bench_machine"
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "9"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_min_time=0.2", "--benchmark_repetitions=" + repetitions,
                        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json", "--benchmark_out=" + out.name],
                       check=True, stdout=subprocess.DEVNULL)
        runs = json.load(open(out.name))["benchmarks"]
    median = {r["run_name"].split("/")[0]: r["real_time"] / 1000 for r in runs if r.get("aggregate_name") == "median"}
    for measured, baseline in PAIRS:
        ratio = median[measured] / median[baseline]
        print(f"{measured:30} {median[measured]:7.1f} us   {baseline:34} {median[baseline]:7.1f} us   "
              f"ratio {ratio:.2f} (goal 2)")


if __name__ == "__main__":
    main()
