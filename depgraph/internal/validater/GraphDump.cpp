// The graph dump: a plain-text record of the validater's graph, appended to
// the file named by ZEB_DEPMGR_DAG_DUMPFILE.
//
// A record is composed in memory and handed to the file in one append, so
// records written at the same time by other managers, threads or processes
// never interleave with it.

#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <cstdio>
#include <sstream>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

void writeFooter(std::ostream& out) { out << "\n----------------\n"; }

// Appends `record` to the file at `path` with one write where the platform
// allows it; creates the file when missing. A file that cannot be opened or
// written loses the record without an error.
void appendRecord(const std::string& path, const std::string& record) {
#if defined(__unix__) || defined(__APPLE__)
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    const char* data = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
#else
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        return;
    }
    // Unbuffered, so the record goes out as one write.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
#endif
}

}  // namespace

void DependencyValidater::Impl::dumpGraph(const std::string& label) const {
    if (dumpFile.status() != StringFromEnvironment::Status::Present) {
        return;
    }
    const std::string path = dumpFile.value();
    std::ostringstream out;
    out << "++++++++++++++++\n" << label << "\n" << "++++++++++++++++\n";

    try {
        for (std::size_t vertex = 0; vertex < edges.vertexCount(); ++vertex) {
            if (isRemoved(vertex)) {
                continue;
            }
            out << "\n" << indexToInfo(vertex) << ":";
            edges.forEachEdge(vertex, [&](std::size_t target) { out << " " << indexToInfo(target); });
        }
    } catch (...) {
        // The record is still closed off, so the file stays readable.
        writeFooter(out);
        appendRecord(path, out.str());
        throw;
    }
    writeFooter(out);
    appendRecord(path, out.str());
}
