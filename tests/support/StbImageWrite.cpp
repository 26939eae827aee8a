// stb_image_write's writer for the tests, built without warnings of its own.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
