// Runs the peer tests headless: the offscreen platform renders without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/qt/qt_widget_set.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::qt::QtWidgetSet widget_set;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
