// The main window's content.
// placeholder: header, tabs and footer come with the main window work.
#include <QVBoxLayout>

#include "app/App.h"

void App::_build() {
    if (!root->layout()) new QVBoxLayout(root);
}
