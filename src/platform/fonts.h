#pragma once

#include <QFont>
#include <QString>

#include <map>

namespace hp::platform {

// Numbered fonts by face, size in points and weight.
class Fonts {
public:
    bool Load(int number, const QString& face, int points, bool bold);
    const QFont* Get(int number) const;
    void Clear() { fonts_.clear(); }

private:
    std::map<int, QFont> fonts_;
};

}  // namespace hp::platform
