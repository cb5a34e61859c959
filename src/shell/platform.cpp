#include "shell/platform.h"

#include "host/msgbox.h"
#include "host/path.h"
#include "host/system.h"
#include "platform/interim.h"
#include "shell/amf.h"
#include "shell/paths.h"

#include <cstdio>
#include <string>

AMF_MODULE();

namespace {

const char* const kCaption[6] = {"Warning", "Warnung", "Avertissement", "Advertencia", "Attenzione", "Varning"};

const char* const kLowMemory[6] = {
    "Your system resources (RAM) may be too low to run Caldrevo Online.\nThe minimum RAM requirement is 64 MB.\n"
    "If you encounter problems please refer to the ReadMe file for more information.",
    "Ihre Systemvoraussetzungen sind möglicherweise nicht ausreichend,\num Caldrevo laufen zu lassen.  Falls Sie "
    "auf Probleme stoßen, ziehen\nSie bitte die Referenzkarte oder die Readme-Datei zu Rate.",
    "La mémoire de votre système peut être insuffisante pour exécuter \nCaldrevo.  Si le problème est confirmé, "
    "veuillez vous reporter à la \ncarte de référence et/ou au fichier lisezmoi.",
    "Las características de tu sistema no son lo suficiente rápidas para \nCaldrevo.  Si tienes algún problema por "
    "favor consulta la tarjeta \nde referencia y/o el fichero Leeme",
    "Le risorse del PC possono non essere sufficienti per eseguire\nCaldrevo.  Se si verificano problemi leggi il "
    "manuale e/o il file readme.",
    "Dina systemresurser kan vara för låga för att kunna köra \nCaldrevo.  Om några problem uppstår, var vänlig "
    "konsultera \nreferenshäftet och/eller readme filen",
};

const char* const kLowDisk[6] = {
    "Your hard drive has less than 10MB of free space.\nIf you encounter problems, try freeing some additional hard "
    "drive space.\nPlease refer to the ReadMe file for more information.",
    "Auf Ihrer Festplatte sind weniger als 10 MB frei.\nFalls Sie auf Probleme stoßen, ziehen Sie bitte die\n"
    "Referenzkarte oder die Readme-Datei zu Rate.",
    "Votre disque dur dispose de moins d' 10 Mo d'espace libre.\n  Si le problème est confirmé, veuillez vous\n "
    "reporter à la carte de référence et/ou au fichier lisezmoi.",
    "Tu disco duro tiene menos de 10Mb de espacio libre disponible.\n  Si tienes algún problema por favor consulta\n "
    "la tarjeta de referencia y/o el fichero Leeme",
    "Il tuo hard disk dispone di meno di 10MB di spazio libero.\nSe si verificano problemi leggi il manuale e/o il "
    "file readme.",
    "Din hård disk har mindre än 10MB ledigt utrymme.  Om några \nproblem uppstår, var vänlig konsultera "
    "referenshäftet\n och/eller readme filen",
};

const char* const kCriticalCaption[6] = {"Warning #   ", "Warnung #   ", "Avertissement #   ",
                                         "Advertencia #   ", "Attenzione #   ", "Varning #   "};

const char* const kCriticalText[6] = {
    "Caldrevo is unable to access some critical files. This could be because your installation has become "
    "corrupted, or because you do not have administrator privileges on this operating system. Please ensure you "
    "have administration privileges and try again. If you are still unable to enter Caldrevo, try reinstalling.",
    "Dateien von Caldrevo sind defekt. Bitte neu installieren.",
    "Les fichiers de Caldrevo sont altérés ; veuillez réinstaller le jeu.",
    "Caldrevo files are corrupted; please re-install.",
    "Caldrevo files are corrupted; please re-install.",
    "Caldrevo files are corrupted; please re-install.",
};

int Lang(int language) { return (language >= 0 && language <= 5) ? language : 0; }

}  // namespace

const char* Platform_LowMemoryText() { return kLowMemory[Paths_LanguageIndex()]; }
const char* Platform_LowDiskText() { return kLowDisk[Paths_LanguageIndex()]; }
const char* Platform_ResourceCaption() { return kCaption[Paths_LanguageIndex()]; }
const char* Platform_CriticalFilesText(int language) { return kCriticalText[Lang(language)]; }
const char* Platform_CriticalFilesCaption(int language) { return kCriticalCaption[Lang(language)]; }

int Platform_CheckResources() {
  if (host::AvailableMemory() < kMinFreeMemory &&
      host::MessageBox(Platform_LowMemoryText(), Platform_ResourceCaption(),
                       host::kMbOkCancel | host::kMbIconWarning) == host::kIdCancel)
    return 0;
  // The install folder's file system stands for drive C:. A failing query counts as enough space.
  uint64_t free = 0;
  std::string where = Paths_GetPath(0)[0] ? host::ResolvePath(Paths_GetPath(0)) : std::string(".");
  if (host::DiskFreeBytes(where, free) && free < kMinFreeDisk &&
      host::MessageBox(Platform_LowDiskText(), Platform_ResourceCaption(),
                       host::kMbOkCancel | host::kMbIconWarning) == host::kIdCancel)
    return 0;
  return 1;
}

void Platform_CriticalFilesMessage(int language, int number) {
  // The number goes in the place kept for it just after the '#'.
  std::string caption = Platform_CriticalFilesCaption(language);
  auto hash = caption.find('#');
  caption.replace(hash + 1, 1, std::to_string(number));
  host::MessageBox(Platform_CriticalFilesText(language), caption, host::kMbIconWarning | host::kMbOkCancel);
  SYS_exit();
}

void PlatformInit() {}
void PlatformShutdown() {}
