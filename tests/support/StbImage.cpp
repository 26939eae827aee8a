// stb_image's reader for the tests, built without warnings of its own.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
