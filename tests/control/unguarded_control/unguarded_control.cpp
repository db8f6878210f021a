// A test double of the control library whose one button lets an error leave its handler: the
// click queues a call that throws, so the error reaches the host's event dispatch. Its coclass
// is the control's, so the host creates it as it creates the control.
#include <QPushButton>
#include <QWidget>

#include "control/PendrelProj_i.h"
#include "platform/base/errors.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"

using namespace plat;

namespace {

class UnguardedControl final : public UndescribedDispatch<IDispatch, IPendrelWindow> {
public:
    UnguardedControl() {
        auto* button = new QPushButton(QStringLiteral("start"), &window_);
        button->setObjectName(QStringLiteral("btn_start"));
        QObject::connect(button, &QPushButton::clicked, &queue_, [this] {
            QMetaObject::invokeMethod(
                &queue_, [] { throw Exception("an unguarded handler failed"); }, Qt::QueuedConnection);
        });
    }

    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    QWidget* Window() override { return &window_; }

private:
    QWidget window_;
    QObject queue_;  // no widget: the error passes no widget's event functions
};

const ComServer& Server() {
    static const ComServer server = [] {
        ClassRegistration r;
        r.clsid = CLSID_Pendrel;
        r.description = "Unguarded Control";
        return ComServer(TypeLibRegistration{}, {{std::move(r), &CreateComInstance<UnguardedControl>}});
    }();
    return server;
}

}  // namespace

VELORA_COM_SERVER_EXPORTS(Server)
