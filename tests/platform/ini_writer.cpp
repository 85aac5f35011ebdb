// Writes keys one after another into a settings file, as a second program
// would: ini_writer <file> <section> <key prefix> <count>. After each write
// that returned it prints the key's number, so a test knows what is stored.
#include "platform/ini_file.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: ini_writer file section prefix count\n");
        return 2;
    }
    platform::IniFile ini(argv[1]);
    int count = std::stoi(argv[4]);
    try {
        for (int i = 0; i < count; ++i) {
            ini.WriteString(argv[2], argv[3] + std::to_string(i), "value " + std::to_string(i));
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
