// The browser test's helper. "DIR": makes the test's site, a demo site with a patient and three
// users (a viewer, a viewer who may see patient data, and a user without the view's right), and
// the view's certificate. "--probe SOCKET": attaches to the control as a view and prints the
// station's state as the view's JSON, once: what the page must show.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "people/AccessRights.h"
#include "people/PasswordHash.h"
#include "remote/ControlClient.h"
#include "store/DataModules.h"
#include "view/ViewModel.h"
#include "view/tls/Certificate.h"

#include <iostream>

using namespace quorvel;

namespace {

int probe(const std::string& socket) {
    SystemClock clock;
    remote::ControlClient client({remote::ClientRole::View, 1000, 5000}, clock);
    std::string error;
    if (!client.connect(socket, error)) {
        std::cerr << error << '\n';
        return 1;
    }
    while (!client.synced()) {
        if (!client.poll(100)) {
            std::cerr << client.closeReason() << '\n';
            return 1;
        }
    }
    std::cout << view::StateJson(client.view(), {"", true, true}) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--probe")
        return probe(argv[2]);
    if (argc != 2) {
        std::cerr << "usage: view-test-site DIR | --probe SOCKET\n";
        return 64;
    }
    const std::string site = argv[1];
    CreateSite(site, NewSiteOptions{true});
    store::TDataModules dm(site);
    dm.OpenDatabase(LoadSecrets(site).databaseKey);
    dm.db().exec("INSERT INTO Trainees (TraineeNumber, Identifier, DateAdded) "
                 "VALUES (1, 'DOE JANE', '2024-03-01 09:00:00')");
    struct User {
        const char* name;
        const char* password;
        int rights;
    };
    for (const User& u :
         {User{"VIEWER", "VIEW1", people::kPreviousRunsRight},
          User{"NURSE", "NURSE1", people::kPreviousRunsRight | people::kPatientDataRight},
          User{"EDITOR", "EDIT1", people::kEditorRight | people::kOpenRunRight}}) {
        auto st = dm.db().prepare("INSERT INTO UserInfo (UserName, Password, Name, Surname, "
                                  "AccessRight) VALUES (?, ?, 'Test', 'User', ?)");
        st.bind(1, u.name);
        st.bind(2, people::HashPassword(u.password));
        st.bind(3, static_cast<std::int64_t>(u.rights));
        st.step();
    }
    std::string error;
    if (!view::MakeSelfSignedCertificate(site + "/ViewCertificate.pem", view::ThisMachine(),
                                         error)) {
        std::cerr << error << '\n';
        return 1;
    }
    return 0;
}
