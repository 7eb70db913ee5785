// The main function of the benchmarks that run the program's own code: nothing of a run
// lands in the user's folders.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string created;
    if (!std::getenv("TAVRO_HOME")) {
        char pattern[] = "/tmp/tavro-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        created = pattern;
        setenv("TAVRO_HOME", pattern, 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (!created.empty())
        std::filesystem::remove_all(created, ignored);
    return 0;
}
