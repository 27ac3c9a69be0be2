// Makes the browser test's site: a demo site with a patient and three users (a viewer, a viewer
// who may see patient data, and a user without the view's right), and the view's certificate.
#include "app/NewSite.h"
#include "common/Secrets.h"
#include "people/AccessRights.h"
#include "people/PasswordHash.h"
#include "store/DataModules.h"
#include "view/tls/Certificate.h"

#include <iostream>

using namespace quorvel;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: view-test-site DIR\n";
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
    for (const User& u : {User{"VIEWER", "VIEW1", people::kPreviousRunsRight},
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
    if (!view::MakeSelfSignedCertificate(site + "/ViewCertificate.pem", view::ThisMachine(), error)) {
        std::cerr << error << '\n';
        return 1;
    }
    return 0;
}
