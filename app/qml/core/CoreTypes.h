/*
 * Registers classes defined elsewhere with QML's type system, leaving their own headers free of
 * the names given here. Each struct is an empty carrier: Q_GADGET makes moc read it, QML_FOREIGN
 * points the registration at the real class, and the remaining macros set the QML name and how it
 * may be used. The structs hold no data and have no behaviour.
 */
#pragma once

#include "account/AccountController.h"
#include "account/LoginState.h"
#include "dictation/DictationController.h"
#include "dictation/Phase.h"
#include "task/TaskDraft.h"
#include "engine/EngineController.h"
#include "history/History.h"
#include "models/ModelsController.h"
#include "preferences/PreferencesController.h"
#include "preferences/SpeechPreferences.h"
#include "preferences/Shortcut.h"

#include <QtQml/qqml.h>

// The core's values and controllers under the names views use. Values are
// QML value types (lower-case names); controllers are made by the
// application and handed to views, never created in QML.
namespace Tessary::CoreTypes {

// The lower-case name is required: QML takes an upper-case one for an object type.
struct PhaseValue {
    Q_GADGET
    QML_FOREIGN(Tessary::Phase)
    QML_VALUE_TYPE(phase)
};

struct TaskDraftValue {
    Q_GADGET
    QML_FOREIGN(Tessary::TaskDraft)
    QML_VALUE_TYPE(taskDraft)
};

struct LoginStateValue {
    Q_GADGET
    QML_FOREIGN(Tessary::LoginState)
    QML_VALUE_TYPE(loginState)
};

struct ShortcutValue {
    Q_GADGET
    QML_FOREIGN(Tessary::Shortcut)
    QML_VALUE_TYPE(shortcut)
};

// An uncreatable type can still be named in QML, for instance as the type of a property; only
// instantiating it fails, with this text as the error.
struct DictationControllerType {
    Q_GADGET
    QML_FOREIGN(Tessary::DictationController)
    QML_NAMED_ELEMENT(DictationController)
    QML_UNCREATABLE("made by the application")
};

struct PreferencesControllerType {
    Q_GADGET
    QML_FOREIGN(Tessary::PreferencesController)
    QML_NAMED_ELEMENT(PreferencesController)
    QML_UNCREATABLE("made by the application")
};

struct EngineControllerType {
    Q_GADGET
    QML_FOREIGN(Tessary::EngineController)
    QML_NAMED_ELEMENT(EngineController)
    QML_UNCREATABLE("made by the application")
};

struct AccountControllerType {
    Q_GADGET
    QML_FOREIGN(Tessary::AccountController)
    QML_NAMED_ELEMENT(AccountController)
    QML_UNCREATABLE("made by the application")
};

struct HistoryType {
    Q_GADGET
    QML_FOREIGN(Tessary::History)
    QML_NAMED_ELEMENT(History)
    QML_UNCREATABLE("made by the application")
};

struct SpeechPreferencesType {
    Q_GADGET
    QML_FOREIGN(Tessary::SpeechPreferences)
    QML_NAMED_ELEMENT(SpeechPreferences)
    QML_UNCREATABLE("made by the application")
};

struct ModelsControllerType {
    Q_GADGET
    QML_FOREIGN(Tessary::ModelsController)
    QML_NAMED_ELEMENT(ModelsController)
    QML_UNCREATABLE("made by the application")
};

// No header of its own is included for this class, so its declaration arrives through one of the
// includes above.
struct ModelListModelType {
    Q_GADGET
    QML_FOREIGN(Tessary::ModelListModel)
    QML_NAMED_ELEMENT(ModelListModel)
    QML_UNCREATABLE("made by the models controller")
};

} // namespace Tessary::CoreTypes
