#pragma once
// The desktop side of the program's end-of-queue notice, as a test sees it:
// on POSIX a notification service on a private bus of its own; Windows has
// no such service to stand in for, and Start says so.
#include "ui/desktop_notice.h"

#include <QString>
#include <memory>
#include <vector>

namespace testing_support {

struct HeardNotice {
    QString summary, body;
};

class NoticeListener {
public:
    NoticeListener();
    ~NoticeListener();
    // False (with the reason) when no service can be stood up here.
    bool Start(QString& whyNot);
    // Makes the notice send to this listener.
    void Attach(ui::DesktopNotice& notice);
    const std::vector<HeardNotice>& Heard() const;

private:
    struct Service;
    std::unique_ptr<Service> service_;
};

} // namespace testing_support
