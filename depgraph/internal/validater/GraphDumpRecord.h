// The graph dump file: where records go and how one is written.
//
// A record is "++++++++++++++++", its label, "++++++++++++++++", one line
// per vertex ("\n", the vertex, ":", then " " and a parent per edge) and a
// "----------------" footer. It is composed in memory and handed to the
// file in one append, so records written at the same time by other
// managers, threads or processes never interleave with it.
//
// Internal to the library.
#pragma once

#include <sstream>
#include <string>

// The environment variable that names the graph dump file.
inline constexpr const char* kDumpFileVariable = "ZEB_DEPMGR_DAG_DUMPFILE";

namespace depgraph {

// Appends `record` to the file at `path` with one write where the platform
// allows it; creates the file when missing. A file that cannot be opened or
// written loses the record without an error.
void appendDumpRecord(const std::string& path, const std::string& record);

// Writes one record headed by `label` to the file at `path`: lines(out)
// writes the vertex lines. Should it throw, the record is still closed off
// and written, so the file stays readable, and the exception passes on.
template <typename Lines>
void writeDumpRecord(const std::string& path, const std::string& label, Lines&& lines) {
    std::ostringstream out;
    out << "++++++++++++++++\n" << label << "\n" << "++++++++++++++++\n";
    try {
        lines(out);
    } catch (...) {
        out << "\n----------------\n";
        appendDumpRecord(path, out.str());
        throw;
    }
    out << "\n----------------\n";
    appendDumpRecord(path, out.str());
}

}  // namespace depgraph
