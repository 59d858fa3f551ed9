// The translation unit that builds the precompiled header the benchmark
// programs reuse (kova_reuse_bench_pch); it compiles nothing of its own.
