#pragma once

// One QApplication for the whole test program, on the offscreen platform unless
// the environment chose another. Include from exactly one file per test program.
// A test program that needs a platform of its own (screens laid out another way) sets
// QtPlatform before its tests run.

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace hp::test {

// Overrides the environment's platform when set.
inline std::string QtPlatform;

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", QtPlatform.empty() ? "offscreen" : QtPlatform.c_str(),
                 QtPlatform.empty() ? 0 : 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[12] = "hp-unittest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const QtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Processes Qt events until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace hp::test
