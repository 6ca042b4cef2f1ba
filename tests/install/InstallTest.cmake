# cmake -P script; see CMakeLists.txt beside it.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${status}): ${line}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}:\n--- expected\n${expected}\n--- got\n${actual}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(zovhost ${prefix}/bin/zovhost)

# What the installed tree holds for the dynamic linker.
foreach(lib zovModule zovScript)
  foreach(name lib${lib}.so lib${lib}.so.0)
    if(NOT EXISTS ${prefix}/lib/${name})
      message(FATAL_ERROR "not installed: lib/${name}")
    endif()
  endforeach()
  run(readelf -d ${prefix}/lib/lib${lib}.so)
  if(NOT out MATCHES "Library soname: \\[lib${lib}\\.so\\.0\\]")
    message(FATAL_ERROR "lib${lib}.so has no SONAME lib${lib}.so.0:\n${out}")
  endif()
endforeach()

# One version everywhere: the header, the .pc file, zovhost -v.
file(STRINGS ${prefix}/include/zovVersion.h version_line REGEX "define ZOV_VERSION_STRING")
expect_equal("zovVersion.h" "${version_line}" "#define ZOV_VERSION_STRING \"${VERSION}\"")
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --modversion zovmodule)
expect_equal("pkg-config --modversion" "${out}" "${VERSION}\n")
run(${zovhost} -v)
if(NOT out MATCHES "^zovhost ${VERSION} \\(Lua 5\\.2")
  message(FATAL_ERROR "zovhost -v: ${out}")
endif()

# 1. The CMake package: find_package(zovModule) and zov_add_module().
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/cmake -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)

# 2. pkg-config and a plain compiler line.
run(pkg-config --cflags zovmodule)
separate_arguments(cflags UNIX_COMMAND "${out}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkgconfig)
foreach(module sum twice)
  run(${C_COMPILER} -shared -fPIC -fvisibility=hidden -Wall -Wextra -Werror ${cflags}
      -o ${WORK_DIR}/pkgconfig/${module}.dll ${EXAMPLE_DIR}/${module}.c)
endforeach()

# The C++ SDK's headers are installed: the example written with them.
run(${CXX_COMPILER} -std=c++17 -shared -fPIC -fvisibility=hidden -Wall -Wextra -Werror ${cflags}
    -o ${WORK_DIR}/pkgconfig/stack.dll ${STACK_SOURCE})
run(${zovhost} -m ${WORK_DIR}/pkgconfig -l stack -e "local s = Stack() s:push('x') print(s:push(2), s:pop())")
expect_equal("C++ module" "${out}" "2\t2\n")

# Both builds run the example script, one named by -m, one by ZOV_MODULE_DIR.
set(expected "6.5\nfalse\tuserdata 'Sum' can not be call.\n42\n")
run(${zovhost} -m ${WORK_DIR}/cmake/ ${EXAMPLE_DIR}/sum.lua)
expect_equal("find_package build" "${out}" "${expected}")
set(ENV{ZOV_MODULE_DIR} ${WORK_DIR}/pkgconfig/)
run(${zovhost} ${EXAMPLE_DIR}/sum.lua)
expect_equal("pkg-config build" "${out}" "${expected}")
unset(ENV{ZOV_MODULE_DIR})

# A host of its own, linked by pkg-config's line; a protocol module loaded
# by path, a missing one reported through the host's sink.
run(pkg-config --cflags --libs zovmodule)
separate_arguments(flags UNIX_COMMAND "${out}")
# A run path for each library folder named (the prefix; a Lua of its own).
run(pkg-config --libs-only-L zovmodule)
separate_arguments(folders UNIX_COMMAND "${out}")
list(TRANSFORM folders REPLACE "^-L" "-Wl,-rpath,")
# The host program as installed.
run(${C_COMPILER} -Wall -Wextra -Werror ${HOST_FLAGS} -o ${WORK_DIR}/host ${prefix}/share/zovmodule/examples/host/host.c ${flags}
    ${folders})
run(${WORK_DIR}/host ${WORK_DIR}/nowhere ${WORK_DIR}/cmake/sum.dll)
expect_equal("host output" "${out}" "6\n")
expect_equal("host messages" "${err}" "")
execute_process(COMMAND ${WORK_DIR}/host ${WORK_DIR}/nowhere ${WORK_DIR}/nowhere/net.dll
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "^host: RuntimeStub.Connect:module load failed:${WORK_DIR}/nowhere/net.dll\n")
  message(FATAL_ERROR "a missing module: status ${status}\n${err}")
endif()

# Without either, the installed zovhost finds the installed example modules.
run(${zovhost} -e "print(require 'greet', greet.hello('prefix'))")
expect_equal("installed modules" "${out}" "true\thello, prefix\n")
# The C++ SDK's example too.
run(${zovhost} -e "assert(require 'stack') local s = Stack() s:push(1) s:push(2) print(s.size)")
expect_equal("installed SDK example" "${out}" "2\n")
file(REMOVE_RECURSE ${WORK_DIR})
