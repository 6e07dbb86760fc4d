# The item tests stand a fake map and navigation world in for the units not
# built yet: the library's calls to these queries reach the tests' wrappers,
# which pass through to the library unless a test installed its world.
foreach(sym
    _Z17AAS_MapEntityNexti _Z18AAS_MapEntityValueiPKcPci _Z19AAS_MapEntityVectoriPKcPf
    _Z18AAS_MapEntityFloatiPKcPf _Z16AAS_MapEntityIntiPKcPi _Z15AAS_WorldLoadedv
    _Z16AAS_PointAreaNumPKf _Z21AAS_BestReachableAreaPKfS0_S0_Pf _Z15AAS_AreaJumpPadi
    _Z19AAS_NextValidEntityi _Z14AAS_EntityInfoiP15aasEntityInfo_t _Z13AAS_WorldTimev)
  target_link_options(test_botlib PRIVATE "LINKER:--wrap=${sym}")
endforeach()
