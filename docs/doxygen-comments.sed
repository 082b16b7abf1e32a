# Doxygen's input filter for depgraph's headers (see CMakeLists.txt beside
# this file): makes their plain comments Doxygen comments.
#
# The comment that opens a header, up to `#pragma once`, describes the file.
1,/^#pragma once/{
    s|^//|///|
    1s|^///|/// \\file\n///|
    b
}
# A comment on lines of its own describes what follows it ...
s|^\([ ]*\)//\([^/]\)|\1///\2|
s|^\([ ]*\)//$|\1///|
# ... and one at the end of a line what that line declares.
s|\([;,{]\)\([ ]*\)// |\1\2///< |
# A namespace block that only forward-declares one class of the library's
# internals (`namespace depgraph {`, `class ManagerCore;`, `}`) is blanked, line
# for line, so that the reference lists no internal name nor a namespace
# holding none but them.
/^namespace depgraph {$/{
    N
    /\n\(class\|struct\) [A-Za-z_][A-Za-z0-9_]*;$/{
        N
        /\n}[^\n]*$/s/[^\n]//g
    }
}
