# Doxygen's input filter for the Markdown pages (see CMakeLists.txt beside
# this file): gives each second-level heading outside code blocks the id
# GitHub gives it (lower case, punctuation dropped, spaces as hyphens), so
# that a link such as [Why a node waits](#why-a-node-waits) works in the API
# reference as it does on the page. Deeper headings get none: their names
# repeat (a CHANGELOG's "Added" under every release), and ids must be unique
# across the reference.
/^```/,/^```/b
/^## /{
    h
    s/^## *//
    s/.*/\L&/
    s/[^a-z0-9 _-]//g
    s/ /-/g
    x
    G
    s/\n\(.*\)$/ {#\1}/
}
