// The graph dump: a plain-text record of the validater's graph, appended to
// the file named by ZEB_DEPMGR_DAG_DUMPFILE.

#include <depgraph/validater/DependencyValidaterImpl.h>

#include <fstream>
#include <ostream>

namespace {

void writeFooter(std::ostream& out) { out << "\n----------------" << std::endl; }

}  // namespace

void DependencyValidater::Impl::dumpGraph(const std::string& label) const {
    if (dumpFile.status() != StringFromEnvironment::Status::Present) {
        return;
    }
    const std::string path = dumpFile.value();
    // A file that cannot be opened leaves the stream failed: every write below
    // is then dropped, and the record is lost without an error.
    std::ofstream out(path, std::ios::out | std::ios::app);
    out << "++++++++++++++++\n" << label << "\n" << "++++++++++++++++" << std::endl;

    try {
        for (std::size_t vertex = 0; vertex < graph.size(); ++vertex) {
            out << "\n" << indexToInfo(vertex) << ":";
            for (const std::size_t target : graph[vertex]) {
                out << " " << indexToInfo(target);
            }
        }
    } catch (...) {
        // The record is still closed off, so the file stays readable.
        writeFooter(out);
        out.close();
        throw;
    }
    writeFooter(out);
    out.close();
}
