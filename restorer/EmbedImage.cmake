# Turns a restorer's executable into a C++ source holding its bytes.
# cmake -DINPUT=<executable> -DOUTPUT=<source.cpp> -DNAME=<array> -P EmbedImage.cmake
# Without INPUT (a restorer this build does not make) the image is empty:
# Size 0, which WriteRestorer refuses to write.
if(INPUT)
    file(READ "${INPUT}" hex HEX)
    set(size "sizeof ${NAME}")
else()
    set(hex "00") # C++ has no empty array
    set(size 0)
endif()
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
const std::size_t ${NAME}Size = ${size};

} // namespace zintaro
")
