# Debian's AFM files, linked (never copied) under the names the devices open:
# tests/afm/urw from fonts-urw-base35, tests/afm/adobe from
# python-matplotlib-data. Windows builds reach them through Wine's Z: drive.
set(TAVIX_AFM_ROOT ${CMAKE_BINARY_DIR}/tests/afm)
function(tavix_afm_folder set dir)
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(MAKE_DIRECTORY ${TAVIX_AFM_ROOT}/${set})
    file(CREATE_LINK ${dir}/${file} ${TAVIX_AFM_ROOT}/${set}/${name} SYMBOLIC)
  endforeach()
endfunction()
tavix_afm_folder(urw /usr/share/fonts/type1/urw-base35
  tmr.afm=NimbusRoman-Regular.afm tmi.afm=NimbusRoman-Italic.afm
  tmb.afm=NimbusRoman-Bold.afm sym.afm=StandardSymbolsPS.afm)
tavix_afm_folder(adobe /usr/share/matplotlib/mpl-data/fonts/pdfcorefonts
  tmr.afm=Times-Roman.afm tmi.afm=Times-Italic.afm tmb.afm=Times-Bold.afm sym.afm=Symbol.afm)
if(WIN32)
  set(TAVIX_AFM_ROOT_DEF "TAVIX_AFM_ROOT=\"Z:${TAVIX_AFM_ROOT}\"")
  string(REPLACE "/" "\\\\" TAVIX_AFM_ROOT_DEF "${TAVIX_AFM_ROOT_DEF}")
else()
  set(TAVIX_AFM_ROOT_DEF "TAVIX_AFM_ROOT=\"${TAVIX_AFM_ROOT}\"")
endif()

