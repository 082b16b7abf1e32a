# Doxygen's input filter for depgraph's headers (see CMakeLists.txt beside
# this file): makes their plain comments Doxygen comments.
#
# The comment that opens a header, up to `#pragma once`, describes the file.
1,/^#pragma once/{
    s|^//|///|
    1s|^///|/// \\file\n///|
    b
}
# A section of a class, "// --- Title." and the comment lines under it,
# becomes a member group: "\name Title" with the lines as its description,
# opened (//@{) at the blank line after them and closed (//@}) at the blank
# line before the next section or the end of the members (an access
# specifier or a closing brace). The hold space says whether a group waits
# to be opened ("pending") or is open ("open"). Line for line, as above.
/^[ ]*\/\/ --- /{
    x
    s/.*/pending/
    x
    s/^\([ ]*\)\/\/ --- \(.*\)\.$/\1\/\/\/ \\name \2/
    s/^\([ ]*\)\/\/ --- \(.*\)$/\1\/\/\/ \\name \2/
    b
}
/^$/{
    x
    /^pending$/{
        s/.*/open/
        x
        s/^$/\/\/@{/
        b
    }
    /^open$/{
        x
        $!N
        /\n[ ]*\(\/\/ --- \|private:\|protected:\|public:\|}\)/{
            x
            s/.*//
            x
            s/^\n/\/\/@}\n/
        }
        P
        D
    }
    x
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
