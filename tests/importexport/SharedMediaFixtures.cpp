// The media store's fixture makers (JPEGs with orientation tags, HEIC photos, videos, PDFs made
// on the spot), built into this test program as well.
#include "store/MediaFixtures.cpp"
