# Writes a C++ source that holds files as byte arrays, for the program to read at run time:
#   cmake -DOUTPUT=<file.cpp> -DSYMBOLS=<name;name...> -DFILES=<file;file...> -P EmbedFiles.cmake
# Each file becomes `extern const unsigned char <name>[]` with `extern const std::size_t <name>Size`,
# in namespace rev::res::embedded.
if(NOT DEFINED OUTPUT OR NOT DEFINED SYMBOLS OR NOT DEFINED FILES)
    message(FATAL_ERROR "EmbedFiles.cmake needs OUTPUT, SYMBOLS and FILES")
endif()
list(LENGTH SYMBOLS symbolCount)
list(LENGTH FILES fileCount)
if(NOT symbolCount EQUAL fileCount)
    message(FATAL_ERROR "EmbedFiles.cmake: ${symbolCount} names for ${fileCount} files")
endif()

set(text "// Made by resources/EmbedFiles.cmake at build time; not to be edited.\n#include <cstddef>\n\nnamespace rev::res::embedded\n{\n")
math(EXPR last "${fileCount} - 1")
foreach(index RANGE ${last})
    list(GET SYMBOLS ${index} symbol)
    list(GET FILES ${index} file)
    file(SIZE "${file}" size)
    if(size EQUAL 0)
        message(FATAL_ERROR "EmbedFiles.cmake: ${file} is empty")
    endif()
    file(READ "${file}" hex HEX)
    # 32 bytes a line, then every byte as 0xNN.
    string(REGEX REPLACE "(................................................................)" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(APPEND text "extern const unsigned char ${symbol}[] = {\n${hex}\n};\nextern const std::size_t ${symbol}Size = ${size};\n\n")
endforeach()
string(APPEND text "} // namespace rev::res::embedded\n")

# Written aside and moved into place, so that a stopped build never leaves half a file.
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
