// Helpers shared by the mail reader's tests: fixture builders run with
// python3, hex fields of their tables, files of the build tree.
#pragma once

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rec::mail::test {

inline std::string SourceDir() { return RECOVERY_TEST_SOURCE_DIR; }
inline std::string MailFixtureScript(const std::string& name) { return SourceDir() + "/tests/fixtures/mail/" + name; }
inline std::string SharedMailFixtures() { return std::string(RECOVERY_SHARED_FIXTURES) + "/mail"; }

// A fresh folder of the build tree for one test's files, of this process alone
// (CTest runs the tests of one program side by side), removed when it ends.
inline std::string ScratchDir(const std::string& name) {
    struct Cleanup {
        std::vector<std::filesystem::path> dirs;
        ~Cleanup() {
            std::error_code ec;
            for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
        }
    };
    static Cleanup cleanup;
    std::filesystem::path dir = std::filesystem::path(RECOVERY_TEST_BINARY_DIR) / "mail_fixtures" /
                                (name + "." + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    cleanup.dirs.push_back(dir);
    return dir.string();
}

// Runs a command and returns what it wrote to stdout; exit status in status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    return out;
}

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

inline std::string RunPython(const std::string& script, const std::string& args, int* status = nullptr) {
    return RunCommand("python3 " + Quote(MailFixtureScript(script)) + " " + args, status);
}

inline std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Lines without their "\n"; empty lines only when keepEmpty.
inline std::vector<std::string> SplitLines(const std::string& text, bool keepEmpty = false) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (keepEmpty || !line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rec::mail::test
