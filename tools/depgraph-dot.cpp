// depgraph-dot: turns the graph dump that depgraph appends to the file named
// by ZEB_DEPMGR_DAG_DUMPFILE into a Graphviz DOT digraph.
//
// A record in the dump reads
//
//   ++++++++++++++++
//   <label>
//   ++++++++++++++++
//   <empty line>
//   <type>/<name>: <parent> <parent> ...     one line per node, in vertex order
//   ----------------
//
// and records follow one another in the file. Standard library only.

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Converts a dump of recorded graphs into DOT text on standard output. The command line is parsed
// into options, then input passes line by line from the buffered reader into a state machine that
// validates records and keeps the selected ones. Parents are matched to nodes only when a record's
// closing line arrives, so a node may name a parent listed further down. The input is read to its
// end before anything is written, because the record total appears in the output and a late error
// must leave standard output empty. Usage and input errors travel as separate exception types,
// which main turns into exit statuses.
constexpr std::string_view kProgram = "depgraph-dot";
// Both marker lines are compared with the whole line, so extra characters or a trailing carriage
// return stop a line from counting as a marker. The header marker occurs twice per record, before
// and after the label, and the reader's state tells the two apart.
constexpr std::string_view kHeaderLine = "++++++++++++++++";
constexpr std::string_view kFooterLine = "----------------";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: depgraph-dot [--record N | --all] [--title TEXT] [DUMPFILE]\n";

constexpr std::string_view kHelp =
    "\n"
    "Converts a depgraph graph dump (the file named by ZEB_DEPMGR_DAG_DUMPFILE)\n"
    "into a Graphviz DOT digraph on standard output. Reads standard input when\n"
    "DUMPFILE is missing or \"-\".\n"
    "\n"
    "  --record N    convert the N-th complete record of the dump (from 1)\n"
    "  --all         convert every complete record, one digraph after another\n"
    "  --title TEXT  label the graph with TEXT instead of the record's label\n"
    "  -h, --help    show this help\n"
    "\n"
    "Without --record or --all the last complete record is converted. Each node\n"
    "has an edge to every parent it was recorded with, in recorded order;\n"
    "parallel edges and self-loops are kept. Unreferenced nodes (nodes that no\n"
    "node has as a parent) are drawn as bold double octagons.\n"
    "\n"
    "Text before the first record and between records is ignored, and so is a\n"
    "record without its closing line (cut short at the end of the dump or by the\n"
    "start of the next record). A malformed line inside any record is an error,\n"
    "so that record numbers can be trusted.\n"
    "\n"
    "Limitation: the dump separates a node from its parents with \": \" and the\n"
    "parents from each other with single spaces. Node types and names that\n"
    "contain spaces or \": \" cannot be told apart from these separators: such a\n"
    "dump is reported as malformed where that shows (an empty name, a parent\n"
    "that is not a node of the record) and is otherwise misread.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be read, is malformed or\n"
    "holds no such record, 2 on bad usage.\n";

// What the command line asked for.
struct Options {
    enum class Selection { Last, Numbered, All };
    Selection selection = Selection::Last;
    // Zero matches no record, since numbering starts at 1 and the parser refuses an explicit 0.
    std::size_t recordNumber = 0;  // 1-based; used with Selection::Numbered
    std::optional<std::string> title;
    // A lone "-" is stored here unchanged; run() later treats it like a missing path.
    std::optional<std::string> path;  // empty: standard input
};

// A command line that cannot be followed; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input cannot be read or converted; the message is complete, naming
// the input and, for a malformed line, its number.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accepts plain decimal digits only. "12" gives 12, while "", "0", "+3", " 3" and "12x" give
// nullopt, as does a number too large for size_t, which from_chars reports as an error instead of
// wrapping.
std::optional<std::size_t> parseRecordNumber(std::string_view text) {
    std::size_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value == 0) {
        return std::nullopt;
    }
    return value;
}

// Returns nullopt for --help. Options take their value either as the next
// argument or after '=' ("--record=2"); "--" ends the options.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options options;
    bool selectionGiven = false;
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // Anything that does not begin with '-' is the dump file, and so is a lone "-". After "--"
        // every argument is, so "-- --all" names a file called "--all". An empty argument also
        // lands here, because its substr is empty and differs from "-".
        if (optionsEnded || argument == "-" || argument.substr(0, 1) != "-") {
            if (options.path) {
                throw UsageError("more than one dump file given");
            }
            options.path = std::string(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Help wins over whatever follows it, since parsing stops here, but a usage error in an
        // earlier argument has already been thrown. The whole argument is compared, so "--help=x"
        // falls through to the unknown option error.
        if (argument == "-h" || argument == "--help") {
            return std::nullopt;
        }

        std::string_view name = argument;
        std::optional<std::string_view> attachedValue;
        // Only the first '=' splits, so "--title=a=b" gives the name "--title" and the value
        // "a=b". An attached empty value still counts as given: "--title=" sets an empty title,
        // while "--record=" is refused by the number parser.
        if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            attachedValue = argument.substr(equals + 1);
        }
        // Advances the loop's own index when it uses the next argument, so call it at most once
        // per option. The next argument is taken even if it looks like an option: "--title --all"
        // sets the title to "--all" and selects nothing.
        const auto takeValue = [&]() -> std::string_view {
            if (attachedValue) {
                return *attachedValue;
            }
            if (index + 1 >= argc) {
                throw UsageError(std::string(name) + " needs a value");
            }
            return argv[++index];
        };

        if (name == "--record" || name == "--all") {
            // One flag covers both options, so repeating either is refused just like combining
            // them, and no later choice silently replaces an earlier one.
            if (selectionGiven) {
                throw UsageError("give at most one of --record and --all, once");
            }
            selectionGiven = true;
            if (name == "--all") {
                if (attachedValue) {
                    throw UsageError("--all takes no value");
                }
                options.selection = Options::Selection::All;
                continue;
            }
            const std::string_view value = takeValue();
            const std::optional<std::size_t> number = parseRecordNumber(value);
            if (!number) {
                throw UsageError("--record needs a positive whole number, not '" +
                                 std::string(value) + "'");
            }
            options.selection = Options::Selection::Numbered;
            options.recordNumber = *number;
        } else if (name == "--title") {
            if (options.title) {
                throw UsageError("--title given twice");
            }
            options.title = std::string(takeValue());
        } else {
            throw UsageError("unknown option '" + std::string(argument) + "'");
        }
    }
    return options;
}

// Reads an input line by line, with or without a final newline. Owns a read
// buffer; the file stays the caller's.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file), buffer_(64 * 1024) {}

    // The next line without its '\n'; false at the end of the input or when
    // reading failed (see failed()).
    bool next(std::string& line) {
        // A line may span several buffer fills, so text is appended piece by piece until a newline
        // turns up. Line length is therefore not limited by the buffer size.
        line.clear();
        bool gotText = false;
        for (;;) {
            if (position_ == filled_) {
                filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
                position_ = 0;
                // Zero bytes means end of input or a read error. Text gathered since the last
                // newline is still delivered as a final line, and the following call then returns
                // false. "a\nb" yields "a" and "b"; "a\n" yields just "a", with no empty line
                // after it.
                if (filled_ == 0) {
                    return gotText;
                }
            }
            const char* const start = buffer_.data() + position_;
            const std::size_t available = filled_ - position_;
            const void* const newline = std::memchr(start, '\n', available);
            if (newline != nullptr) {
                const std::size_t length =
                    static_cast<std::size_t>(static_cast<const char*>(newline) - start);
                line.append(start, length);
                // The extra 1 steps over the newline, which is not part of the returned line. For
                // "ab\ncd" at position 0 the length is 2 and the next line starts at 3.
                position_ += length + 1;
                return true;
            }
            line.append(start, available);
            position_ = filled_;
            gotText = true;
        }
    }

    // next() returns false for both the end of input and an error, so ask this once the loop has
    // ended.
    bool failed() const { return std::ferror(file_) != 0; }

private:
    std::FILE* file_;
    std::vector<char> buffer_;
    // The unread bytes are those from position_ up to filled_; when the two are equal the buffer
    // is used up and the next read refills it.
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

// One complete record: its label and its graph, nodes in vertex order with
// their parents (as node indices, in recorded order). Owns its strings.
struct Record {
    std::size_t number = 0;  // 1-based among the complete records of the input
    std::string label;
    std::vector<std::string> nodes;
    // Runs parallel to nodes: parents[i] belongs to nodes[i] and is empty for a node without
    // parents. A repeated index is a parallel edge, and i itself in parents[i] is a self-loop.
    std::vector<std::vector<std::size_t>> parents;
};

// Reads the records of a dump one line at a time, checks every line inside a
// record and keeps the complete records the options select. Owns the record
// being read and the kept ones.
class DumpReader {
public:
    // The options are held by reference, so they must outlive the reader.
    DumpReader(std::string inputName, const Options& options)
        : inputName_(std::move(inputName)), options_(options) {}

    void readLine(std::string_view line) {
        ++lineNumber_;
        switch (state_) {
            case State::Outside:
                if (line == kHeaderLine) {
                    startRecord();
                }
                return;
            case State::Label:
                // Any text is accepted as the label, even an empty line or one equal to the header
                // marker, because the position alone decides its meaning here.
                current_.label = std::string(line);
                state_ = State::LabelClosed;
                return;
            case State::LabelClosed:
                if (line != kHeaderLine) {
                    fail("expected the line of 16 '+' that closes the record's label");
                }
                state_ = State::BlankLine;
                return;
            case State::BlankLine:
                if (!line.empty()) {
                    fail("expected the empty line that follows a record's header");
                }
                state_ = State::Nodes;
                return;
            case State::Nodes:
                // Both markers are tested before the line is parsed as a node, since neither
                // contains a ':' and would be refused as malformed. If the input ends in this
                // state, the unfinished record is neither counted nor kept.
                if (line == kFooterLine) {
                    finishRecord();
                } else if (line == kHeaderLine) {
                    // The record was cut short (its writer stopped before the
                    // closing line); it is skipped and a new one begins.
                    startRecord();
                } else {
                    readNodeLine(line);
                }
                return;
        }
    }

    // Counts every complete record, including those the selection dropped, so it can exceed the
    // number of kept records.
    std::size_t completeRecords() const { return completeRecords_; }
    std::vector<Record>& kept() { return kept_; }

private:
    enum class State { Outside, Label, LabelClosed, BlankLine, Nodes };

    // A node line as read, before its parents are matched to nodes.
    struct NodeLine {
        std::string node;
        std::vector<std::string> parents;
        // Kept because duplicate nodes and unknown parents are found only at the record's end,
        // when the reader's own line number has already moved on.
        std::size_t lineNumber;
    };

    [[noreturn]] void fail(const std::string& message) const { failAt(lineNumber_, message); }
    [[noreturn]] void failAt(std::size_t lineNumber, const std::string& message) const {
        throw InputError(std::string(kProgram) + ": " + inputName_ + ":" +
                         std::to_string(lineNumber) + ": " + message);
    }

    // Discards whatever a cut-short record had collected. Its number is not used up, since numbers
    // are given out only in finishRecord().
    void startRecord() {
        current_ = Record();
        nodeLines_.clear();
        state_ = State::Label;
    }

    // "<node>:" alone, or "<node>: " followed by parents separated by single
    // spaces. The node ends at the first ": "; without one, at the final ':'.
    void readNodeLine(std::string_view line) {
        NodeLine parsed{{}, {}, lineNumber_};
        // "job/a: job/b job/c" gives the node "job/a" and two parents. Without the separator the
        // line must end in ':', so "job/a:" is a node with no parents and "x:y:" is the node
        // "x:y".
        const std::size_t separator = line.find(": ");
        if (separator == std::string_view::npos) {
            if (line.empty() || line.back() != ':') {
                fail(
                    "expected a node line \"<type>/<name>:\" with its parents after it, "
                    "or the closing line of 16 '-'");
            }
            parsed.node = std::string(line.substr(0, line.size() - 1));
        } else {
            parsed.node = std::string(line.substr(0, separator));
            std::string_view rest = line.substr(separator + 2);
            // Each round cuts one parent off the front. For "job/b job/c" the first takes "job/b"
            // and leaves "job/c"; the second finds no space, so substr with npos takes the rest
            // and the loop ends. An empty rest, as after "job/a: ", fails instead.
            for (;;) {
                const std::size_t space = rest.find(' ');
                const std::string_view parent = rest.substr(0, space);
                if (parent.empty()) {
                    fail(
                        "empty parent name (a space at the end of the line or two spaces in a "
                        "row)");
                }
                parsed.parents.emplace_back(parent);
                if (space == std::string_view::npos) {
                    break;
                }
                rest = rest.substr(space + 1);
            }
        }
        if (parsed.node.empty()) {
            fail("empty node name before ':'");
        }
        nodeLines_.push_back(std::move(parsed));
    }

    // Matches parents to nodes; every parent of a record is one of its nodes.
    void finishRecord() {
        // The keys are views into the strings of nodeLines_, which avoids copying names but means
        // nodeLines_ must not change while the map is in use.
        std::unordered_map<std::string_view, std::size_t> indexOf;
        indexOf.reserve(nodeLines_.size());
        // All nodes are indexed before any parent is looked up, which lets parents refer forwards.
        // try_emplace leaves the first entry in place on a duplicate, so the error can name the
        // line of the first listing.
        for (std::size_t index = 0; index < nodeLines_.size(); ++index) {
            const NodeLine& nodeLine = nodeLines_[index];
            const auto [entry, added] = indexOf.try_emplace(nodeLine.node, index);
            if (!added) {
                failAt(nodeLine.lineNumber,
                       "node '" + nodeLine.node +
                           "' is listed twice in this record (first on line " +
                           std::to_string(nodeLines_[entry->second].lineNumber) + ")");
            }
        }
        // Sized up front so that nodes without parents get an empty list and the indices stay in
        // step with nodes.
        current_.parents.resize(nodeLines_.size());
        for (std::size_t index = 0; index < nodeLines_.size(); ++index) {
            const NodeLine& nodeLine = nodeLines_[index];
            for (const std::string& parent : nodeLine.parents) {
                const auto found = indexOf.find(parent);
                if (found == indexOf.end()) {
                    failAt(nodeLine.lineNumber, "parent '" + parent +
                                                    "' is not a node of this record (names with "
                                                    "spaces cannot be read)");
                }
                current_.parents[index].push_back(found->second);
            }
        }
        indexOf.clear();  // it points into nodeLines_
        for (NodeLine& nodeLine : nodeLines_) {
            current_.nodes.push_back(std::move(nodeLine.node));
        }
        nodeLines_.clear();

        // Numbered before the selection is applied, so skipped records still advance the count and
        // "--record 3" means the third complete record.
        current_.number = ++completeRecords_;
        state_ = State::Outside;
        switch (options_.selection) {
            case Options::Selection::All:
                kept_.push_back(std::move(current_));
                break;
            // Each new record replaces the previous one, so at most one finished record is held
            // however long the dump is.
            case Options::Selection::Last:
                kept_.clear();
                kept_.push_back(std::move(current_));
                break;
            // Reading goes on after the match, so later records are still checked and counted.
            case Options::Selection::Numbered:
                if (current_.number == options_.recordNumber) {
                    kept_.push_back(std::move(current_));
                }
                break;
        }
        current_ = Record();
    }

    std::string inputName_;
    const Options& options_;
    State state_ = State::Outside;
    std::size_t lineNumber_ = 0;
    Record current_;
    std::vector<NodeLine> nodeLines_;
    std::size_t completeRecords_ = 0;
    std::vector<Record> kept_;
};

// A DOT quoted string. '"' is escaped for the DOT parser. '\' is doubled as
// well: Graphviz reads backslash sequences (\n, \N, ...) in labels, a node's
// label is its name, and a name ending in '\' must not escape the closing
// quote.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

void writeDot(std::ostream& out, const Record& record, std::size_t recordCount,
              const std::optional<std::string>& title) {
    // A self-loop marks its own node as referenced, so a node whose only child is itself is not
    // drawn as unreferenced. Parallel edges are each added to the edge count but mark the parent
    // just once.
    std::vector<bool> referenced(record.nodes.size(), false);
    std::size_t edges = 0;
    for (const std::vector<std::size_t>& parents : record.parents) {
        for (const std::size_t parent : parents) {
            referenced[parent] = true;
            ++edges;
        }
    }
    std::size_t unreferenced = 0;
    for (const bool isReferenced : referenced) {
        unreferenced += isReferenced ? 0 : 1;
    }

    // Edges run from a node to its parents, and rankdir=BT ranks them upwards, which places
    // parents above their children. The test is whether a title was given, not whether it has
    // text, so an empty title still replaces the record's label.
    out << "// Record " << record.number << " of " << recordCount
        << " in a depgraph graph dump: " << record.nodes.size() << " nodes, " << edges << " edges, "
        << unreferenced << " unreferenced.\n"
        << "// Each node has an edge to every parent it was recorded with, in recorded\n"
        << "// order; parallel edges and self-loops are kept. Unreferenced nodes (that no\n"
        << "// node has as a parent) are bold double octagons, the others boxes.\n"
        << "digraph " << quoted("record " + std::to_string(record.number)) << " {\n"
        << "    label=" << quoted(title ? *title : record.label) << ";\n"
        << "    labelloc=t;\n"
        << "    rankdir=BT;\n"
        << "    node [shape=box];\n";
    // Every node gets its own statement before the edges, so nodes without edges appear too and
    // the nodes are declared in recorded order.
    for (std::size_t index = 0; index < record.nodes.size(); ++index) {
        out << "    " << quoted(record.nodes[index]);
        if (!referenced[index]) {
            out << " [shape=doubleoctagon, style=bold]";
        }
        out << ";\n";
    }
    for (std::size_t index = 0; index < record.nodes.size(); ++index) {
        for (const std::size_t parent : record.parents[index]) {
            out << "    " << quoted(record.nodes[index]) << " -> " << quoted(record.nodes[parent])
                << ";\n";
        }
    }
    out << "}\n";
}

int run(const Options& options) {
    const bool fromStandardInput = !options.path || *options.path == "-";
    const std::string inputName = fromStandardInput ? "<stdin>" : *options.path;

    std::FILE* file = stdin;
    if (!fromStandardInput) {
        file = std::fopen(options.path->c_str(), "rb");
        if (file == nullptr) {
            // Saved at once, because building the message makes library calls that may overwrite
            // errno.
            const int error = errno;
            throw InputError(std::string(kProgram) + ": cannot open " + inputName + ": " +
                             std::strerror(error));
        }
    }
    // Closes the file on every way out, errors included.
    struct Closer {
        std::FILE* file;
        bool owned;
        // Standard input is left open, since only a file opened here is owned.
        ~Closer() {
            if (owned) {
                std::fclose(file);
            }
        }
    } closer{file, !fromStandardInput};

    DumpReader dump(inputName, options);
    LineReader lines(file);
    std::string line;
    // Cleared so that a stale value is not reported as the cause of a read failure; when it is
    // still 0 afterwards, the message leaves the reason out.
    errno = 0;
    while (lines.next(line)) {
        dump.readLine(line);
    }
    // Tested before the record count, so an input that broke off early is reported as unreadable
    // and not as lacking records.
    if (lines.failed()) {
        const int error = errno;
        throw InputError(std::string(kProgram) + ": cannot read " + inputName +
                         (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }

    const std::size_t count = dump.completeRecords();
    if (count == 0) {
        throw InputError(std::string(kProgram) + ": " + inputName +
                         ": no complete graph dump record");
    }
    // With at least one complete record, Last and All have kept something, so this is reached only
    // with a number beyond the count. Asking for 5 of 2 gives "there is no record 5, only 2
    // complete records".
    if (dump.kept().empty()) {
        throw InputError(std::string(kProgram) + ": " + inputName + ": there is no record " +
                         std::to_string(options.recordNumber) + ", only " + std::to_string(count) +
                         " complete record" + (count == 1 ? "" : "s"));
    }

    // Written whole or not at all: a failure above leaves stdout empty.
    std::ostringstream dot;
    // Empty for the first digraph and a newline for later ones, which puts a blank line between
    // digraphs but none at the start.
    const char* separator = "";
    for (const Record& record : dump.kept()) {
        dot << separator;
        writeDot(dot, record, count, options.title);
        separator = "\n";
    }
    std::cout << dot.str();
    // Flushed before the stream is tested, since a failed write may show up only when the buffered
    // text is pushed out.
    std::cout.flush();
    if (!std::cout) {
        throw InputError(std::string(kProgram) + ": cannot write the output");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = parseArguments(argc, argv);
    } catch (const UsageError& error) {
        std::cerr << kProgram << ": " << error.what() << "\n"
                  << kUsage << "Try 'depgraph-dot --help' for more.\n";
        return kExitUsage;
    }
    // No options and no exception means help was asked for, so the text goes to standard output
    // and counts as success unless writing it fails.
    if (!options) {
        std::cout << kUsage << kHelp;
        std::cout.flush();
        return std::cout ? 0 : kExitFailure;
    }
    try {
        return run(*options);
    } catch (const InputError& error) {
        // Printed without the program name, which an InputError already contains. This handler
        // must come before the one for std::exception, its base class, which adds the name itself.
        std::cerr << error.what() << "\n";
        return kExitFailure;
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << "\n";
        return kExitFailure;
    }
}
