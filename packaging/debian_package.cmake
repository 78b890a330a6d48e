# The Debian package of `make deb`: the program, its manual page, its bash
# completion, the licence and the citation, under /usr. dpkg-shlibdeps
# declares the packages of the libraries the program links as its Depends.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorandelith)
set(CPACK_PACKAGE_VENDOR "The Quorandelith developers")
set(CPACK_PACKAGE_CONTACT "The Quorandelith developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "malaria parasite haplotype frequencies and clones per infection by maximum likelihood")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quorandelith estimates, from field genotyping data, the frequencies of malaria parasite "
       "haplotypes and the distribution of the number of clones per infection by maximum "
       "likelihood, with 95% profile-likelihood limits.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cpack installs what is built and builds nothing itself: `make install` and
# `make deb` build the program and its help files first, and the package of
# a test build is made without rebuilding every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
