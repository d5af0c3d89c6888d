#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace TessaryTest {

// A home of one's own for a test, so that nothing touches the real user's
// files: a temporary folder (removed with this object) holding one folder
// per XDG base directory (config, state, data, runtime), each named after
// its variable ("XDG_STATE_HOME", …) and private (0700) as the runtime
// folder must be. Either this process uses it (useHere) or the processes a
// test starts do (environment).
class PrivateHome {
public:
    PrivateHome();
    // Gives this process's variables back as they were before useHere().
    ~PrivateHome();
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // `relative` inside the home: filePath("XDG_STATE_HOME/tessary/tessary.log").
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    // Points this process's XDG variables at the home's folders, and HOME at
    // the home itself when it is to be replaced, until this home goes.
    enum class Home { kept, replaced };
    void useHere(Home home = Home::kept);
    // `base` with HOME and the XDG variables pointing at this home.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

private:
    QTemporaryDir m_dir;
    // Each variable useHere() changed, with its value before (none: unset).
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_before;
};

} // namespace TessaryTest
