#pragma once

// Names that the keyring fixtures share: the password key's marking, as every
// run of the program stores it, and the bus names of gnome-keyring's prompts.
namespace KeyringNames {
// The one attribute of the password key's schema, and its value.
inline constexpr char KeyPurpose[] = "remembered-password";
// gnome-keyring asks the prompter under this name to show its dialogs.
inline constexpr char PrompterName[] = "org.gnome.keyring.SystemPrompter";
inline constexpr char PrompterInterface[] = "org.gnome.keyring.internal.Prompter";
// RequestName's flag to fail rather than wait for the name, and its answer
// when the name is ours.
inline constexpr unsigned DoNotQueue = 4;
inline constexpr unsigned PrimaryOwner = 1;
}
