// Replays saved fuzz inputs through a target's entry point without libFuzzer, so that the
// ordinary build's ctest runs every corpus. Arguments: corpus folders or single files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Defined by the fuzz target linked in with this file. The replay calls it once per file, in the
// order collected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target without an initializer still links; its address is then null and the call is
// skipped.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    // No arguments, or folders holding no regular files, end the run with status 1 instead of
    // reporting success.
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        // An unreadable file stops the run with status 1, and later files are not replayed.
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        // Reads the whole file in binary mode, bytes unchanged and an empty file as size 0.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // The result is ignored. The targets report a failed check by std::abort, which ends this
        // process and fails the test.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
