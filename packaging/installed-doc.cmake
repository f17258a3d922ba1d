# Writes the installed copy of a document: the tree's file with its
# references to docs/NAME.md pointing at NAME.md.gz, where the package puts
# the documents (compressed, beside README.md.gz).
#
#   cmake -DIN=FILE -DOUT=FILE -P installed-doc.cmake
file(READ "${IN}" text)
string(REGEX REPLACE "docs/([A-Za-z0-9_.-]+)\\.md" "\\1.md.gz" text "${text}")
# Pictures (docs/NAME.svg) are installed beside the documents as they are.
string(REGEX REPLACE "docs/([A-Za-z0-9_.-]+)\\.svg" "\\1.svg" text "${text}")
file(WRITE "${OUT}" "${text}")
