// stb_image's implementation for the texture tests; built without warnings of its own.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
