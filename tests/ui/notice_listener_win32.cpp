#include "notice_listener.h"

namespace testing_support {

struct NoticeListener::Service {
    std::vector<HeardNotice> heard;
};

NoticeListener::NoticeListener() : service_(std::make_unique<Service>()) {}
NoticeListener::~NoticeListener() = default;

// The balloon goes to the shell's notification area, which no test can read.
bool NoticeListener::Start(QString& whyNot) {
    whyNot = "the notification area cannot be listened to";
    return false;
}

void NoticeListener::Attach(ui::DesktopNotice&) {}

const std::vector<HeardNotice>& NoticeListener::Heard() const {
    return service_->heard;
}

} // namespace testing_support
