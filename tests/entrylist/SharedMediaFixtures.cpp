// The media store's fixture makers (photos made on the spot), built into this test program as well.
#include "store/MediaFixtures.cpp"
