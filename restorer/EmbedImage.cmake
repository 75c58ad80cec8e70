# Turns a restorer's executable into a C++ source holding its bytes.
# cmake -DINPUT=<executable> -DOUTPUT=<source.cpp> -DNAME=<array> -P EmbedImage.cmake
file(READ "${INPUT}" hex HEX)
# Sixteen bytes a line.
string(REPEAT "[0-9a-f]" 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
"// Generated from a restorer's executable by EmbedImage.cmake; do not edit.
#include \"WriteRestorer.h\"

namespace zintaro {

const unsigned char ${NAME}[] = {
${bytes}
};
const std::size_t ${NAME}Size = sizeof ${NAME};

} // namespace zintaro
")
