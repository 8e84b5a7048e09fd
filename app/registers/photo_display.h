// The reader and item photos on screen: a photo box shows the picture of a file, or hides.
#pragma once

#include <string>

class TImageBox;

// Shows the picture of `path` in `image`; the box is emptied and hidden (false) when the path is
// empty or the file is not a picture.
bool MostraFotoEm(TImageBox& image, const std::string& path);
