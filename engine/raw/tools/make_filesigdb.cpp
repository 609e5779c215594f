// make_filesigdb TABLE OUT: writes the signatures of the readable table TABLE
// as the file-signature database OUT that the programs load.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/raw/file_sig_database.h"
#include "engine/raw/file_sig_table.h"

// Returns 2 for a wrong call, 1 when reading, parsing or writing fails, and 0 on success, so a
// build step can stop on it.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_filesigdb TABLE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "make_filesigdb: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    rec::TFileSigDataBase db;
    std::string error;
    // The table is parsed straight into the database's own list, which SaveToFile then writes.
    if (!rec::ParseFileSigTable(text, db.Signatures, error)) {
        std::cerr << "make_filesigdb: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    try {
        db.SaveToFile(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "make_filesigdb: " << e.what() << "\n";
        // A partly written database must not stay behind, where a later step could take it for a
        // finished one.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
