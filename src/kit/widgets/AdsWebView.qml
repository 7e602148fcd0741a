import QtQuick
import QtWebEngine
import Coinvale.Kit

// The web view of the sponsored page, loaded only where the build has one.
WebEngineView {
    id: view
    property var controller
    url: controller ? controller.url : ""
    onLoadingChanged: function (info) {
        if (!controller) {
            return
        }
        if (info.status === WebEngineView.LoadSucceededStatus) {
            controller.loadFinished()
        } else if (info.status === WebEngineView.LoadFailedStatus) {
            controller.loadFailed()
        }
    }
}
