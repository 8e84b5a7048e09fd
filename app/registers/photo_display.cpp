/*
 * Loads a picture file into a box and hides the box without one.
 */
#include "app/registers/photo_display.h"

#include "platform/ui/image_box.h"

bool MostraFotoEm(TImageBox& image, const std::string& path) {
  image.Clear();
  const bool shown = !path.empty() && image.LoadFromFile(path);
  image.setVisible(shown);
  return shown;
}
