// The validater's graph dump: its record of the graph, written to the file
// named by ZEB_DEPMGR_DAG_DUMPFILE (see GraphDumpRecord.h).

#include <depgraph/internal/validater/DependencyValidaterImpl.h>
#include <depgraph/internal/validater/GraphDumpRecord.h>

#include <cstdio>
#include <sstream>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

void depgraph::appendDumpRecord(const std::string& path, const std::string& record) {
#if defined(__unix__) || defined(__APPLE__)
    // O_APPEND makes the system place each write at the current end of the file, whoever else has
    // extended it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    const char* data = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        // Interrupted before any byte was written: the same bytes are tried again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Gives up on an error, and also on zero, which would otherwise loop forever.
        if (written <= 0) {
            break;
        }
        // After a short write of 60 out of 100 bytes, the next one starts at byte 60 with 40 left.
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

void DependencyValidater::Impl::dumpGraph(const std::string& label) const {
    // Checked first, so without a dump file no node is named and the naming function is not
    // called.
    if (dumpFile.status() != StringFromEnvironment::Status::Present) {
        return;
    }
    depgraph::writeDumpRecord(dumpFile.value(), label, [&](std::ostream& out) {
        for (std::size_t vertex = 0; vertex < edges.vertexCount(); ++vertex) {
            out << "\n" << indexToInfo(vertex) << ":";
            edges.forEachEdge(vertex, [&](std::size_t target) { out << " " << indexToInfo(target); });
        }
    });
}
