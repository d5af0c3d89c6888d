/*
 * Assembles the server's pages as HTML strings. A page function joins translated texts from text()
 * with markup from the small field builders, and layout() wraps the result in the document's head,
 * style sheet and script link. Raw values have to pass through escape() once on their way into
 * markup, while strings the builders return are finished markup and are joined as they are. The
 * task list is built apart: taskSection() produces its markup with a hash of it, account() places
 * both in the page, and the script compares that hash with later answers of /tasks/live to decide
 * whether to redraw.
 */
#include "server/Pages.h"

#include "server/Crypto.h"
#include "server/ServerConstants.h"

#include <algorithm>
#include <ctime>

namespace Tessary::Server::Pages {

using namespace ServerConstants;

namespace {

// layout() copies this into a style element of the page as it stands, so it must not contain a
// closing style tag. No rule here gives .card a display value: the "linked" section of linking()
// is a card with the hidden attribute, and an author's display rule would override that attribute
// and show it too early.
constexpr std::string_view styleSheet = R"css(
:root { --bleu: #093B72; --encre: #0A1A2F; --gris-clair: #EEEEF2; --bleu-tres-clair: #EEF3FA; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--gris-clair); color: var(--encre);
  font: 15px/1.5 "Inter", system-ui, sans-serif; }
main { max-width: 960px; margin: 48px auto; padding: 0 24px; }
main.wide { max-width: 1240px; }
.card { background: #fff; border-radius: 16px; padding: 32px; margin-bottom: 24px;
  box-shadow: 0 1px 3px rgba(10, 26, 47, .08); }
.narrow { max-width: 480px; margin-left: auto; margin-right: auto; }
h1, h2 { font-family: "Unbounded", "Inter", sans-serif; font-weight: 700; color: var(--bleu); margin: 0 0 16px; }
h1 { font-size: 26px; } h2 { font-size: 19px; }
.brand { font-family: "Unbounded", "Inter", sans-serif; font-weight: 700; color: var(--bleu);
  font-size: 18px; margin-bottom: 24px; display: flex; justify-content: space-between; align-items: center; }
label { display: block; font-weight: 600; margin: 16px 0 6px; }
input[type=password], input[type=text] { width: 100%; padding: 10px 12px; border: 1px solid #C9CED8;
  border-radius: 10px; font: inherit; }
button { font: 600 14px "Inter", system-ui, sans-serif; min-height: 36px; padding: 0 18px; border: 0; white-space: nowrap;
  border-radius: 10px; cursor: pointer; background: rgba(9, 59, 114, .08); color: var(--bleu); }
button.prominent { background: var(--bleu); color: #fff; margin-top: 24px; }
button:active { opacity: .85; }
.error { background: #FDECEC; color: #8A1C1C; border-radius: 10px; padding: 10px 12px; margin: 16px 0 0; }
table { width: 100%; border-collapse: collapse; }
th { text-align: left; font-size: 12px; text-transform: uppercase; letter-spacing: .04em; color: #5A6677;
  padding: 8px; border-bottom: 1px solid var(--gris-clair); }
td { padding: 10px 8px; border-bottom: 1px solid var(--gris-clair); vertical-align: top; overflow-wrap: break-word;
  word-break: normal; hyphens: manual; }
td.title { min-width: 7em; } td.client { min-width: 5em; }
details.confirm > summary { list-style: none; display: inline-flex; align-items: center; font: 600 14px "Inter",
  system-ui, sans-serif; min-height: 36px; padding: 0 18px; border-radius: 10px; cursor: pointer;
  background: rgba(9, 59, 114, .08); color: var(--bleu); white-space: nowrap; }
details.confirm > summary::-webkit-details-marker { display: none; }
details.confirm[open] > summary { opacity: .6; }
details.confirm p { margin: 8px 0 6px; font-size: 13px; max-width: 16em; }
button.danger { background: #8A1C1C; color: #fff; }
td.due { white-space: nowrap; }
td.created { min-width: 5.5em; overflow-wrap: normal; }
td.transcript { color: #5A6677; font-size: 13px; min-width: 8em; max-width: 320px; }
td form { display: inline-flex; gap: 6px; margin: 0; }
td.status form { flex-direction: column; align-items: stretch; }
td details.confirm > summary { padding: 0 12px; }
select { font: inherit; padding: 4px 6px; border-radius: 8px; border: 1px solid #C9CED8; }
.muted { color: #5A6677; }
)css";

// What the pages do once shown, none of which they need to work: the
// connect page's success says "linked" once the application has exchanged
// its code, and the newest page of tasks follows the tasks that arrive.
constexpr std::string_view pageScript = R"js('use strict';
(function () {
  const linking = document.getElementById('linking');
  if (linking) {
    const ask = () => fetch('/connect/status', {method: 'POST', credentials: 'same-origin',
        headers: {'Content-Type': 'application/x-www-form-urlencoded'},
        body: 'code=' + encodeURIComponent(linking.dataset.code)})
      .then(answer => answer.ok ? answer.json() : {linked: false})
      .then(answer => {
        if (!answer.linked)
          return setTimeout(ask, 1000);
        const linked = document.getElementById('linked');
        linking.hidden = true;
        linked.hidden = false;
        document.title = linked.dataset.title;
      }, () => setTimeout(ask, 2000));
    ask();
  }
  const tasks = document.getElementById('taches');
  if (tasks && tasks.dataset.live) {
    // Not while the person is using the list: a choice open, a field focused.
    const busy = () => tasks.querySelector('details[open]') || tasks.contains(document.activeElement);
    const follow = () => fetch('/tasks/live', {credentials: 'same-origin', cache: 'no-store'})
      .then(answer => answer.ok ? answer.json() : null)
      .then(answer => {
        if (answer && answer.version !== tasks.dataset.version && !busy()) {
          tasks.innerHTML = answer.html;
          tasks.dataset.version = answer.version;
        }
      }, () => {})
      .finally(() => setTimeout(follow, 2000));
    setTimeout(follow, 2000);
  }
})();
)js";

// `wide`: a page of tables, which takes more of a large window.
std::string layout(Language language, std::string_view title, const std::string &body, bool wide = false)
{
    // The two strings are treated differently: `title` is plain text and is escaped here, `body`
    // is finished markup and goes in untouched. A caller that escaped the title first would show
    // entities in the browser's tab, and one that passed raw values in the body would let them act
    // as markup.
    std::string page = "<!DOCTYPE html>\n<html lang=\"" + Catalogue::code(language).toStdString()
                       + "\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<meta name=\"referrer\" content=\"no-referrer\"><title>";
    page += escape(title);
    page += " — Tessary</title><style>";
    page += styleSheet;
    // With defer the script runs once the document is parsed, so its look-ups by id find the
    // sections although the element stands in the head.
    page += "</style><script src=\"/page.js\" defer></script></head><body>";
    page += wide ? "<main class=\"wide\">" : "<main>";
    page += body;
    page += "</main></body></html>\n";
    return page;
}

// Only `value` is escaped. `name` is written as it is, so it has to be a literal such as "csrf",
// not something taken from a request.
std::string hidden(std::string_view name, std::string_view value)
{
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + escape(value) + "\">";
}

// An empty error gives no markup at all, so the forms can call this without a test of their own.
// The alert role makes screen readers announce the message.
std::string errorLine(std::string_view error)
{
    return error.empty() ? std::string() : "<p class=\"error\" role=\"alert\">" + escape(error) + "</p>";
}

// `focused`: the field the form's error is about, where typing starts again.
std::string passwordField(std::string_view name, std::string_view label, std::string_view autocomplete,
                          bool focused = false)
{
    // `name` serves as the field's id, its form name and the label's target, so it may appear once
    // per page. It and `autocomplete` are written unescaped and must be literals; the label is
    // escaped here, so callers hand over the plain translated text.
    return "<label for=\"" + std::string(name) + "\">" + escape(label) + "</label><input type=\"password\" id=\""
           + std::string(name) + "\" name=\"" + std::string(name) + "\" autocomplete=\"" + std::string(autocomplete)
           + "\" required" + (focused ? " autofocus" : "") + ">";
}

// The one-time code the server printed at its start, asked before the
// account's first password: a one-time code to the browser, never a user
// name it would offer to save.
std::string setupCodeField(Language language)
{
    // The id is fixed, so a page can hold one such field. Both forms that create an account use
    // it, and so post the code under the same name, "setup".
    return "<label for=\"setup\">" + escape(text(language, Texts::setupCodeLabel)) + "</label><input type=\"text\" id=\"setup\" "
           "name=\"setup\" autocomplete=\"one-time-code\" spellcheck=\"false\" autocapitalize=\"off\" required>";
}

// Gives the time in the time zone of the server's process, not the browser's. With the format as
// written below, the result looks like "05/03/2025 14:07". Callers put it into the page without
// escaping, so a translated format must not bring in characters that HTML treats specially.
std::string dateTime(Language language, UnixTime time)
{
    const std::time_t seconds = time;
    std::tm local{};
    // localtime_r fills the caller's own struct where localtime would use a shared one, so pages
    // can be rendered on several threads at once.
    localtime_r(&seconds, &local);
    //: A strftime() format (the program runs in the C locale: English month names).
    const std::string format = Pages::text(language, QT_TRANSLATE_NOOP("ServerPages", "%d/%m/%Y %H:%M"));
    // strftime needs room for the terminating zero too: a translated format has to expand to 63
    // bytes at most, since the array's contents are undefined when the result does not fit.
    char written[64];
    std::strftime(written, sizeof written, format.c_str(), &local);
    return written;
}

bool knownStatus(const std::string &raw)
{
    return std::any_of(statuses.begin(), statuses.end(), [&](const StatusLabel &status) { return status.raw == raw; });
}

// A button that acts only once confirmed, without script: it opens the
// question and the form that does it.
std::string confirmedAction(const std::string &action, const std::string &csrf, std::string_view button,
                            std::string_view question, std::string_view confirm)
{
    // The form stays hidden in the closed details element until the summary is clicked. The script
    // looks for an open details element in the task list before redrawing it, so a question being
    // read is not swept away by a refresh. `action` is escaped here, so callers build it from the
    // raw id.
    return "<details class=\"confirm\"><summary>" + escape(button) + "</summary><p>" + escape(question)
           + "</p><form method=\"post\" action=\"" + escape(action) + "\">" + hidden("csrf", csrf)
           + "<button class=\"danger\" type=\"submit\">" + escape(confirm) + "</button></form></details>";
}

} // namespace

// Covers both text and quoted attribute values, as both kinds of quote are replaced. The input is
// read once and the output never again, so the ampersands it adds stay intact: a<b becomes a&lt;b.
// Calling it twice on the same value would turn that into a&amp;lt;b and show the entity to the
// reader. Other bytes pass unchanged, which keeps UTF-8 sequences whole.
std::string escape(std::string_view text)
{
    std::string out;
    // Enough when nothing needs replacing; the string grows by itself when entities make it
    // longer.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Replaces the first "%s" alone and does not look at the result again, so a value that itself
// contains "%s" is kept literally. A pattern without the mark comes back unchanged. For HTML, fill
// first and escape the whole afterwards, as connect() does.
std::string fill(std::string_view pattern, std::string_view value)
{
    std::string out(pattern);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

// "ServerPages" must stay equal to the context given to QT_TRANSLATE_NOOP beside the source texts,
// because Qt translations are filed under context and source together. The result is plain UTF-8
// text that still has to be escaped before it goes into markup.
std::string text(Language language, const char *source)
{
    return Catalogue::translate(language, "ServerPages", source).toStdString();
}

// Both arguments are source texts and are translated here, so a caller passes the constants and
// not the output of text(). The heading doubles as the document's title: it is escaped for the h1
// but handed over raw to layout(), which escapes it itself.
std::string message(Language language, const char *title, const char *message)
{
    const std::string heading = text(language, title);
    return layout(language, heading,
                  "<div class=\"brand narrow\">Tessary</div><section class=\"card narrow\"><h1>" + escape(heading)
                      + "</h1><p>" + escape(text(language, message)) + "</p></section>");
}

// Posts form, setup, password and confirmation to /setup. The two passwords are not compared in
// the browser; the handler has to do that and show the page again with `error` set.
std::string firstRun(Language language, const std::string &formToken, std::string_view error)
{
    std::string body = "<div class=\"brand narrow\">Tessary</div><section class=\"card narrow\"><h1>"
                       + escape(text(language, Texts::firstRunTitle)) + "</h1><p>" + escape(text(language, Texts::firstRunIntro)) + "</p>"
                       + errorLine(error) + "<form method=\"post\" action=\"/setup\">" + hidden("form", formToken)
                       + setupCodeField(language) + passwordField("password", text(language, Texts::passwordLabel), "new-password")
                       + passwordField("confirmation", text(language, Texts::confirmationLabel), "new-password")
                       + "<button class=\"prominent\" type=\"submit\">" + escape(text(language, Texts::firstRunButton))
                       + "</button></form></section>";
    return layout(language, text(language, Texts::firstRunTitle), body);
}

// A non-empty error does two things: it adds the alert line and puts the focus back on the
// password field, so that typing can start again at once.
std::string signIn(Language language, const std::string &formToken, std::string_view error)
{
    std::string body = "<div class=\"brand narrow\">Tessary</div><section class=\"card narrow\"><h1>"
                       + escape(text(language, Texts::signInTitle)) + "</h1>" + errorLine(error)
                       + "<form method=\"post\" action=\"/login\">" + hidden("form", formToken)
                       + passwordField("password", text(language, Texts::passwordLabel), "current-password", !error.empty())
                       + "<button class=\"prominent\" type=\"submit\">" + escape(text(language, Texts::signInButton))
                       + "</button></form></section>";
    return layout(language, text(language, Texts::signInTitle), body);
}

// The items of the connect URL travel on as hidden fields, so the POST to /connect carries them
// with the password and nothing has to be remembered between the two requests. They come back from
// the browser and may have been changed there, so the handler must check them again.
std::string connect(Language language, const ConnectRequest &request, const std::string &formToken, bool creating,
                    std::string_view error)
{
    // The device name is filled in before escaping, so the name and the sentence around it are
    // escaped together, once. The hidden fields below take the raw values, since hidden() escapes
    // them.
    std::string body = "<div class=\"brand narrow\">Tessary</div><section class=\"card narrow\"><h1>"
                       + escape(fill(text(language, Texts::connectHeading), request.device)) + "</h1><p>"
                       + escape(text(language, creating ? Texts::connectCreateIntro : Texts::connectIntro)) + "</p>" + errorLine(error)
                       + "<form method=\"post\" action=\"/connect\">" + hidden("form", formToken)
                       + hidden("challenge", request.challenge) + hidden("state", request.state)
                       + hidden("device", request.device) + hidden("app", request.app);
    // Creating an account asks for the setup code and the password twice, marked "new-password" so
    // that a password manager offers to store one. Otherwise a single "current-password" field
    // lets it fill in the saved one.
    if (creating) {
        body += setupCodeField(language);
        body += passwordField("password", text(language, Texts::passwordLabel), "new-password");
        body += passwordField("confirmation", text(language, Texts::confirmationLabel), "new-password");
    } else {
        body += passwordField("password", text(language, Texts::passwordLabel), "current-password", !error.empty());
    }
    body += "<button class=\"prominent\" type=\"submit\">" + escape(text(language, Texts::connectButton)) + "</button></form></section>";
    return layout(language, text(language, Texts::connectTitle), body);
}

// Holds both states of the page at once. The script reads the code from data-code, asks
// /connect/status until the answer says linked, then hides the first section, shows the second and
// takes the new title from data-title. Without script the first section simply stays, with its
// link.
std::string linking(Language language, const std::string &callback, const std::string &code)
{
    // Escaping keeps the callback inside the href attribute but says nothing about its scheme;
    // which schemes may be opened has to be settled before this call.
    const std::string fallback = "<p class=\"muted\">" + escape(text(language, Texts::linkedFallback)) + " <a href=\""
                                 + escape(callback) + "\">" + escape(text(language, Texts::linkedFallbackLink)) + "</a></p>";
    // data-title repeats the ending that layout() adds to titles, because the script assigns it to
    // document.title whole. Change the two together. The ids and data attributes are the ones the
    // script looks up.
    const std::string body =
        "<div class=\"brand narrow\">Tessary</div><section class=\"card narrow\" id=\"linking\" data-code=\""
        + escape(code) + "\"><h1>" + escape(text(language, Texts::linkingTitle)) + "</h1><p>"
        + escape(text(language, Texts::linkingText)) + "</p>" + fallback
        + "</section><section class=\"card narrow\" id=\"linked\" hidden data-title=\""
        + escape(text(language, Texts::linkedTitle)) + " — Tessary\"><h1>" + escape(text(language, Texts::linkedTitle))
        + "</h1><p>" + escape(text(language, Texts::linkedText)) + "</p></section>";
    return layout(language, text(language, Texts::linkingTitle), body);
}

// The view points at a constant with static storage, so it stays valid for the whole run and can
// be served without a copy.
std::string_view script()
{
    return pageScript;
}

// Returns the contents of the "taches" section without the section element, which account()
// writes. The script can thus replace what is inside while the element keeps its id and data
// attributes.
TaskSection taskSection(Language language, const TaskPage &page, bool later, const std::string &csrf)
{
    const std::vector<TaskRecord> &tasks = page.tasks;
    std::string body = "<h1>" + escape(text(language, Texts::tasksHeading)) + "</h1>";
    if (tasks.empty()) {
        body += "<p class=\"muted\">" + escape(text(language, Texts::noTasks)) + "</p>";
    } else {
        body += "<table><thead><tr><th>" + escape(text(language, Texts::titleColumn)) + "</th><th>" + escape(text(language, Texts::clientColumn))
                + "</th><th>" + escape(text(language, Texts::dueColumn)) + "</th><th>" + escape(text(language, Texts::statusColumn)) + "</th><th>"
                + escape(text(language, Texts::transcriptColumn)) + "</th><th>" + escape(text(language, Texts::createdColumn))
                + "</th><th></th></tr></thead><tbody>";
        // In this row the id is escaped where it is written directly, but goes raw into the path
        // given to confirmedAction(), which escapes it. A missing client or due date leaves an
        // empty cell, so the columns stay aligned.
        for (const TaskRecord &task : tasks) {
            body += "<tr data-task=\"" + escape(task.id) + "\"><td class=\"title\">" + escape(task.title)
                    + "</td><td class=\"client\">" + escape(task.clientName.value_or("")) + "</td><td class=\"due\">"
                    + escape(task.dueDate.value_or("")) + "</td><td class=\"status\"><form method=\"post\" action=\"/tasks/"
                    + escape(task.id) + "/status\">" + hidden("csrf", csrf) + "<select name=\"status\" aria-label=\""
                    + escape(text(language, Texts::statusColumn)) + "\">";
            // At most one option is marked as selected, the one whose raw value equals the task's
            // status. The raw value is what the form posts; the translated label is only shown.
            for (const StatusLabel &status : statuses)
                body += "<option value=\"" + std::string(status.raw) + "\""
                        + (status.raw == task.status ? " selected" : "") + ">" + escape(text(language, status.label)) + "</option>";
            if (!knownStatus(task.status))
                body += "<option selected>" + escape(task.status) + "</option>";
            body += "</select><button type=\"submit\">" + escape(text(language, Texts::changeStatusButton))
                    + "</button></form></td><td class=\"transcript\">" + escape(task.rawTranscript)
                    + "</td><td class=\"created\">" + dateTime(language, task.createdAt) + "</td><td>"
                    + confirmedAction("/tasks/" + task.id + "/delete", csrf, text(language, Texts::deleteButton),
                                      text(language, Texts::deleteConfirmation),
                                      text(language, Texts::deleteConfirmButton))
                    + "</td></tr>";
        }
        body += "</tbody></table>";
    }
    // A list that fits on one page gets no links. The first of several pages shows only the link
    // to older tasks, the last only the one to the newest, and those between show both. The
    // "#taches" fragment brings the reader back to the list after the page loads.
    if (later || page.next) {
        body += "<p class=\"pages\">";
        if (later)
            body += "<a href=\"/#taches\" rel=\"first\">" + escape(text(language, Texts::newestTasks)) + "</a> ";
        if (page.next)
            body += "<a href=\"/?cursor=" + escape(page.next->text()) + "#taches\" rel=\"next\">"
                    + escape(text(language, Texts::olderTasks)) + "</a>";
        body += "</p>";
    }

    // The version is a hash of the markup itself, so a changed status or title counts as much as a
    // new task, and equal markup gives an equal version. Language and `csrf` are part of the
    // markup: /tasks/live must render with the same ones as the account page, or the list would be
    // redrawn with nothing new in it.
    return {body, Crypto::sha256Hex(body)};
}

// `later` must be the value `section` was built with, as it decides here whether the list is kept
// up to date.
std::string account(Language language, const TaskSection &section, bool later,
                    const std::vector<DeviceRecord> &devices, const std::string &csrf)
{
    std::string body = "<div class=\"brand\">Tessary<form method=\"post\" action=\"/logout\">" + hidden("csrf", csrf)
                       + "<button type=\"submit\">" + escape(text(language, Texts::signOutButton)) + "</button></form></div>";

    // section.html is finished markup and must not be escaped again. On later pages data-live is
    // left out, which stops the script from polling; otherwise the newest tasks would replace the
    // older ones being read. Writing the version here means a first poll that finds nothing new
    // leaves the list alone.
    body += "<section class=\"card\" id=\"taches\"" + std::string(later ? "" : " data-live=\"1\"")
            + " data-version=\"" + escape(section.version) + "\">" + section.html + "</section>";

    // This section lies outside the element the script redraws, so a computer linked meanwhile
    // appears only when the page is loaded again.
    body += "<section class=\"card\" id=\"ordinateurs\"><h2>" + escape(text(language, Texts::devicesHeading)) + "</h2>";
    if (devices.empty()) {
        body += "<p class=\"muted\">" + escape(text(language, Texts::noDevices)) + "</p>";
    } else {
        body += "<table><thead><tr><th>" + escape(text(language, Texts::deviceColumn)) + "</th><th>" + escape(text(language, Texts::linkedColumn))
                + "</th><th></th></tr></thead><tbody>";
        // As with tasks, the raw id goes into the path and confirmedAction() escapes it, while the
        // row's own attribute and the name are escaped here.
        for (const DeviceRecord &device : devices)
            body += "<tr data-device=\"" + escape(device.id) + "\"><td class=\"device\">" + escape(device.name)
                    + "</td><td>" + dateTime(language, device.linkedAt) + "</td><td>"
                    + confirmedAction("/devices/" + device.id + "/unlink", csrf, text(language, Texts::unlinkButton),
                                      text(language, Texts::unlinkConfirmation),
                                      text(language, Texts::unlinkConfirmButton))
                    + "</td></tr>";
        body += "</tbody></table>";
    }
    body += "</section>";
    // The last argument asks for the wider main element, as the task table has seven columns.
    return layout(language, text(language, Texts::accountTitle), body, true);
}

} // namespace Tessary::Server::Pages
