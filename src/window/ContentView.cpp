#include "window/ContentView.h"

#include "store/ModelContainer.h"

#include <QLabel>

ContentView::ContentView(std::shared_ptr<ModelContainer> container, QWidget* parent)
    : QMainWindow(parent), m_container(std::move(container)) {
    setWindowTitle(QStringLiteral("Quillnest"));
    auto* placeholder = new QLabel(QStringLiteral("Quillnest"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1200, 780);
}

ContentView::~ContentView() = default;
