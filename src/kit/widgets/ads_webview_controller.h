// What the sponsored page shows: the web view while it loads and after, the
// loading layer until the page has loaded, and the error view when it cannot
// load (or the build has no web view).
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace app {

class AdsWebViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool webViewAvailable READ webViewAvailable CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
public:
    explicit AdsWebViewController(QObject *parent = nullptr);

    // Whether this build can show web pages (and is allowed to here).
    static bool buildHasWebView();

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    bool webViewAvailable() const { return m_webViewAvailable; }
    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_hasError; }

    // Reports of the web view.
    Q_INVOKABLE void loadFinished();
    Q_INVOKABLE void loadFailed();
    // Every close control of the page: pops it.
    Q_INVOKABLE void close();

signals:
    void urlChanged();
    void stateChanged();
    void closeRequested();

private:
    void fail();

    QUrl m_url;
    bool m_webViewAvailable;
    bool m_isLoading = true;
    bool m_hasError = false;
};

} // namespace app
