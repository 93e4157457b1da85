# Writes the demo world of the web-services stand-in into OUT:
#   cmake -DOUT=<dir> -DPICTURE=<png> -DHEAD=<png> -DVERSION=<a.b.c.d>
#         [-DSIGNER=<keygen> -DSIGNING_KEY=<key>] -P make-demo-world.cmake
# With a signing key (a build without a pinned release key) the channel
# packages and the updater's archive get their detached signatures (".sig"),
# which the client demands before it unpacks them.
# It fits the login stand-in's demo account (张伟, employee 10001, companies
# C1001 and C1002) and offers nothing newer than the build (VERSION).
cmake_minimum_required(VERSION 3.16)
foreach(v OUT PICTURE HEAD VERSION)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make-demo-world: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
set(stage "${OUT}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${OUT}/files/update" "${OUT}/files/channels" "${OUT}/files/skins" "${OUT}/heads"
     "${OUT}/companies/C1001" "${OUT}/companies/C1002" "${stage}")

# zip_of(<zip> <dir>): every file of dir at the top of a zip archive.
function(zip_of zip dir)
  file(GLOB names RELATIVE "${dir}" "${dir}/*")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${zip}" --format=zip ${names}
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "make-demo-world: cannot write ${zip}")
  endif()
endfunction()

# sign(<file> <kind> <name> <version>): <file>.sig with the build's key, when
# there is one, naming what the file is for (kind "channel" with the
# channel's name, or "updater" with "-").
function(sign file kind name version)
  if(SIGNER AND SIGNING_KEY)
    execute_process(COMMAND "${SIGNER}" sign "${SIGNING_KEY}" "${file}" "${kind}" "${name}" "${version}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "make-demo-world: cannot sign ${file}")
    endif()
  endif()
endfunction()

# Update packages of the program and of the updater: the build's own version.
file(MAKE_DIRECTORY "${stage}/setup" "${stage}/updater")
file(WRITE "${stage}/setup/readme.txt" "Zelk ${VERSION}\n")
file(WRITE "${stage}/updater/readme.txt" "ZelkUpdate ${VERSION}\n")
zip_of("${OUT}/files/update/ZelkSetup-${VERSION}.zip" "${stage}/setup")
zip_of("${OUT}/files/update/ZelkUpdate-${VERSION}.zip" "${stage}/updater")
sign("${OUT}/files/update/ZelkUpdate-${VERSION}.zip" updater - "${VERSION}")

# The channel list, unchanged since the client's own default stamp, and a
# package no newer than an installation without channel versions.
file(WRITE "${OUT}/files/channels/channel.ini"
"[1]
id=1
name=Documents
type=4
path=Documents
URL=http://127.0.0.1:18080/vux.html
iconName=doc.png
activeID=0
")
file(MAKE_DIRECTORY "${stage}/channel1")
file(WRITE "${stage}/channel1/readme.txt" "channel 1, version 0.0.0.0\n")
zip_of("${OUT}/files/channels/1.zip" "${stage}/channel1")
sign("${OUT}/files/channels/1.zip" channel Documents 0.0.0.0)

# Two skins, one per page: a zip holding <name>.png at its top.
set(skins_json "")
set(page 1)
foreach(name qingkong yuanshan)
  file(MAKE_DIRECTORY "${stage}/skin-${name}")
  configure_file("${PICTURE}" "${stage}/skin-${name}/${name}.png" COPYONLY)
  zip_of("${OUT}/files/skins/${name}.zip" "${stage}/skin-${name}")
  file(MD5 "${OUT}/files/skins/${name}.zip" md5)
  if(skins_json)
    string(APPEND skins_json ",\n")
  endif()
  string(APPEND skins_json "    {\"page\": ${page}, \"name\": \"${name}\", \"file\": \"skins/${name}.zip\", \"md5\": \"${md5}\"}")
  math(EXPR page "${page} + 1")
endforeach()

configure_file("${HEAD}" "${OUT}/heads/10001.png" COPYONLY)

# The organisation of C1001: two departments (the second with a group),
# employees in each, one filed under the company itself.
file(WRITE "${OUT}/companies/C1001/org.json"
"{
  \"success\": true,
  \"rightBackJson\": {
    \"employeeList\": [
      {\"employeeId\": \"10001\", \"realName\": \"张伟\", \"mobilePhone\": \"13800010001\", \"organization\": {\"organizationId\": \"ORG-1001\"}},
      {\"employeeId\": \"10002\", \"realName\": \"李娜\", \"mobilePhone\": \"13800010002\", \"organization\": {\"organizationId\": \"ORG-1001\"}},
      {\"employeeId\": \"10003\", \"realName\": \"王强\", \"mobilePhone\": \"13800010003\", \"organization\": {\"organizationId\": \"ORG-1002\"}},
      {\"employeeId\": \"10004\", \"realName\": \"刘洋\", \"mobilePhone\": \"13800010004\", \"organization\": {\"organizationId\": \"ORG-1003\"}},
      {\"employeeId\": \"10005\", \"realName\": \"陈静\", \"mobilePhone\": \"13800010005\"}
    ],
    \"orgTree\": [
      {\"id\": \"ORG-1001\", \"text\": \"造价一部\"},
      {\"id\": \"ORG-1002\", \"text\": \"造价二部\", \"children\": [
        {\"id\": \"ORG-1003\", \"text\": \"审计组\"}
      ]}
    ]
  }
}
")
file(WRITE "${OUT}/companies/C1002/org.json"
"{
  \"success\": true,
  \"rightBackJson\": {
    \"employeeList\": [
      {\"employeeId\": \"10001\", \"realName\": \"张伟\", \"mobilePhone\": \"13800010001\", \"organization\": {\"organizationId\": \"ORG-2001\"}}
    ],
    \"orgTree\": [
      {\"id\": \"ORG-2001\", \"text\": \"华东项目部\"}
    ]
  }
}
")

file(WRITE "${OUT}/world.json"
"{
  \"imServers\": [\"127.0.0.1:12345\"],
  \"companies\": {
    \"C1001\": {\"initJdkStatus\": false},
    \"C1002\": {\"initJdkStatus\": true}
  },
  \"updates\": {
    \"0\": {\"fileVersion\": \"${VERSION}\", \"fileDescription\": \"当前版本\", \"updateType\": 0, \"id\": \"main-${VERSION}\",
          \"file\": \"update/ZelkSetup-${VERSION}.zip\"},
    \"1\": {\"fileVersion\": \"${VERSION}\", \"fileDescription\": \"当前版本\", \"updateType\": 0, \"id\": \"updater-${VERSION}\",
          \"file\": \"update/ZelkUpdate-${VERSION}.zip\"}
  },
  \"channels\": {
    \"updated_at\": \"200001010101\",
    \"dbid\": 1,
    \"file\": \"channels/channel.ini\",
    \"packages\": [
      {\"c_id\": \"1\", \"version\": \"0.0.0.0\", \"file\": \"channels/1.zip\", \"dbid\": 11}
    ]
  },
  \"skins\": [
${skins_json}
  ],
  \"sso\": {\"appId\": \"5a656c6b44656d6f4170704964303031\", \"appKey\": \"5a656c6b44656d6f4170704b65793031\"},
  \"formState\": \"eNpVkU1v2zAMhv9KkfMa69vSoKqQKAnIoVvRpOsxCGw1M+DYQeQM27+fEvtSgAfyecmXEqif/576hz/pkrtxeFrhNVo9pKEZ2244Pq2u0+ejXD0bHcfLaTsdpjSnm9bk6/GY8nSrdLUwbZup2Bh7Pvf/1k1x1tWC9OvhmEy1TC3anem3a5/MdhZK661cw3g6dZOu7pp+SdPvsTXnMRe0FDp2qW+ziT/fXva/NuFjv93ZXfi237/ndNn4kiye0B9y/gLGYUrDVMBr17xfykMWL73J+ZpaQxARjwiX2CH0/R66WjT9YxyaZDxY6W0EHpgE7xVnSkgUAvAyrBj1hHAqaC24k9QrwQQQ4hTxUSkCHISKnLDgvMBY2Vo5yagEFSOjlqnAOFjGIhGlBaJzFIOjCtcCcQECEwTCSsydRSwijoXHNFAKCvPbpppGR4IkUMcYalAOuxhY4Di6sj4qXc2fmA833/U/YR6drQ==\"
}
")
file(REMOVE_RECURSE "${stage}")
