# Fails when two variables of a script differ only in letter case. PowerShell takes them for
# one variable, so assigning one silently changes the other (a constant, a parameter).
param([Parameter(Mandatory)][string]$Chemin)

$jetons = $null
$erreurs = $null
$arbre = [System.Management.Automation.Language.Parser]::ParseFile($Chemin, [ref]$jetons, [ref]$erreurs)
if ($erreurs.Count -gt 0) {
    $erreurs | ForEach-Object { [Console]::Error.WriteLine("$Chemin : $($_.Message)") }
    exit 1
}
$variables = $arbre.FindAll({ param($n) $n -is [System.Management.Automation.Language.VariableExpressionAst] }, $true)
$heurts = @($variables | Group-Object { $_.VariablePath.UserPath.ToLowerInvariant() } | Where-Object {
        @($_.Group | ForEach-Object { $_.VariablePath.UserPath } | Sort-Object -Unique -CaseSensitive).Count -gt 1
    })
foreach ($heurt in $heurts) {
    $lignes = ($heurt.Group | ForEach-Object { '${0} (ligne {1})' -f $_.VariablePath.UserPath, $_.Extent.StartLineNumber }) -join ', '
    [Console]::Error.WriteLine("$Chemin : une seule variable sous plusieurs casses : $lignes")
}
if ($heurts.Count -gt 0) { exit 1 }
