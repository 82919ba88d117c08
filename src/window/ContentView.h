#pragma once

#include <QMainWindow>

#include <memory>

class ModelContainer;

// The main window. (A shell for now: the three columns come with the window's own work.)
class ContentView : public QMainWindow {
    Q_OBJECT
public:
    explicit ContentView(std::shared_ptr<ModelContainer> container, QWidget* parent = nullptr);
    ~ContentView() override;

private:
    std::shared_ptr<ModelContainer> m_container;
};
