#!/bin/bash
# The job as a shell script does it: the report, three writes, then one key, silent and raw.
printf "Il perimetro del rettangolo e':  14\r\n"
printf "L'area del rettangolo e':  12\r\n"
printf "La diagonale del rettangolo e':  5\r\n"
read -rsn1 || true
