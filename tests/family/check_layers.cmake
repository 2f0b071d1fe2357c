# The layers of the source tree, held: every project include names its
# folder ("image/d88_image.h"), and a file includes only from its own folder
# and from the folders below it. The shared layers stand under the programs;
# the programs (cut, info, conv, put, merge) stand side by side, none
# including another's headers; the page stands over the programs it runs.
#   cmake -DROOT=<source folder> -P tests/family/check_layers.cmake
# Prints every include that breaks the order and fails, or says nothing.

# What each folder may include besides itself.
set(below_platform "")
set(below_image platform)
set(below_console platform)
set(below_output platform)
set(below_disks image platform)
set(below_words disks image console platform)
set(below_cli words disks image console output platform)
set(shared words disks image console output platform cli)
set(below_cut ${shared})
set(below_info ${shared})
set(below_conv ${shared})
set(below_put ${shared})
set(below_merge ${shared})
set(below_web ${shared} cut info conv put merge fixtures)
set(below_fixtures "")
set(layered platform image console output disks words cli cut info conv put merge web fixtures)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT: the source folder")
endif()
set(faults "")
foreach(folder IN LISTS layered)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp
       ${ROOT}/${folder}/*.c)
  foreach(source IN LISTS sources)
    if(source MATCHES "/node_modules/")
      continue()
    endif()
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        list(APPEND faults "${source}: \"${included}\" does not name its folder")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" home "${included}")
      if(home STREQUAL folder OR home STREQUAL "..")
        continue()
      endif()
      list(FIND below_${folder} ${home} allowed)
      if(allowed EQUAL -1)
        list(APPEND faults "${source}: \"${included}\": ${folder}/ does not stand over ${home}/")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes out of the layers' order:\n${text}")
endif()
