/* stb_image's decoders, in a file of their own: the library's code is not held to our warnings.
 * PNG and BMP only, the pictures convert-picture takes. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 8192 /* the largest bitmap a module may carry */
#include <stb/stb_image.h>
